/*
 * Turns the patch model's notifications into frames for the audio side's queue. Values that belong
 * to the container share one helper, while the rest are addressed by the parameter's handle. A
 * frame is built in a stream over the queue and handed over by its closing Send. With a null queue
 * every notification is silently dropped.
 */
#include "params/patch_queue_sink.h"

#include "engine/interThreadQue.h"
#include "engine/my_output_stream.h"
#include "params/ParameterMessages.h"
#include "params/PatchParameter_base.h"
#include "params/byte_streams.h"

// The queue is borrowed: nothing here deletes it, so it has to outlive the sink.
patch_queue_sink::patch_queue_sink(interThreadQue* queue, int32_t container_handle)
    : queue_(queue), container_handle_(container_handle) {}

void patch_queue_sink::send_container_int(int32_t id, int32_t value) {
    if (queue_ == nullptr) return;
    my_msg_que_output_stream out(queue_);
    ParameterMessages::WriteInt(out, container_handle_, id, value);
    out.Send();
}

void patch_queue_sink::SendProgram(int32_t program) {
    send_container_int(ParameterMessages::kSetProgram, program);
}

void patch_queue_sink::SendMidiChannel(int32_t channel) {
    send_container_int(ParameterMessages::kSetMidiChannel, channel);
}

void patch_queue_sink::SendVoiceAllocationMode(int32_t mode) {
    send_container_int(ParameterMessages::kSetVoiceMode, mode);
}

// Reads the value from storage at the moment of the call, so the caller must store a new value
// before notifying. A voice without storage or a program outside 0..GetProgramCount()-1 sends
// nothing; this check has to precede GetSize and GetData, which are asked by program.
void patch_queue_sink::SendParameterValue(PatchParameter_base* parameter, int32_t program, int32_t voice,
                                          uint8_t flag) {
    if (queue_ == nullptr || parameter == nullptr) return;
    const PatchStorageBase* storage = parameter->GetStorage(voice);
    if (storage == nullptr || program < 0 || program >= storage->GetProgramCount()) return;
    const int32_t size = storage->GetSize(program);
    my_msg_que_output_stream out(queue_);
    ParameterMessages::WriteValueToDsp(out, parameter->GetHandle(), flag, program, voice,
                                       parameter->IsPolyphonic(), parameter->IsVariableSize(),
                                       storage->GetData(program), size, parameter->ValuesSent());
    out.Send();
}

void patch_queue_sink::SendAutomationId(PatchParameter_base* parameter) {
    if (queue_ == nullptr || parameter == nullptr) return;
    my_msg_que_output_stream out(queue_);
    ParameterMessages::WriteInt(out, parameter->GetHandle(), ParameterMessages::kAutomationId,
                                parameter->GetAutomation());
    out.Send();
}

void patch_queue_sink::SendAutomationSysex(PatchParameter_base* parameter) {
    if (queue_ == nullptr || parameter == nullptr) return;
    my_msg_que_output_stream out(queue_);
    ParameterMessages::WriteText(out, parameter->GetHandle(), ParameterMessages::kAutomationSysex,
                                 parameter->GetAutomationSysex());
    out.Send();
}

void patch_queue_sink::SendMetaData(PatchParameter_base* parameter) {
    if (queue_ == nullptr || parameter == nullptr) return;
    // The payload first, so the frame can declare its exact length.
    byte_output_stream payload;
    parameter->WriteMetaData(payload);
    my_msg_que_output_stream out(queue_);
    out << parameter->GetHandle() << ParameterMessages::kMetaData << payload.Size();
    // An empty payload still sends its frame, with a declared length of 0; only the byte copy is
    // left out.
    if (payload.Size() > 0) out.Write(payload.data.data(), payload.Size());
    out.Send();
}

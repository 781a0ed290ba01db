/*
 * Turns a plug datatype code into a shared factory without state, so that callers such as
 * GuiPatchAutomator::MakePin can create pins knowing only the code.
 */
#include "document/values/ClassFactory.h"

#include <string>

#include "document/values/MpBlob.h"

const ClassFactory* GetClassFactory(int32_t datatype) {
    // Built on first use; enum pins (code 0) are int pins.
    static const ClassFactoryImp<int32_t> int_factory;
    static const ClassFactoryImp<std::u16string> text_factory;
    static const ClassFactoryImp<double> double_factory;
    static const ClassFactoryImp<bool> bool_factory;
    static const ClassFactoryImp<float> float_factory;
    static const ClassFactoryImp<MpBlob> blob_factory;
    static const ClassFactory* const table[11] = {
        &int_factory,   &text_factory, nullptr,      &double_factory, &bool_factory, nullptr,
        &float_factory, nullptr,       &int_factory, nullptr,         &blob_factory,
    };
    // Codes such as -1 or 11 would index outside the 11 entries; unsupported codes inside the
    // range get their null from the table.
    if (datatype < 0 || datatype > 10) return nullptr;
    return table[datatype];
}

-- Creates the session the GUI test plays in, in this order of mixer strips: an audio track
-- "Poly" with the poly synth (its first parameter, Cutoff, automated in Touch mode), an audio
-- track "Take", armed for recording, and a MIDI track "Keys" with the keyboard synth, whose
-- output goes to the take alone. Saves it.
-- Environment: TL_POLY and TL_KEYS (the plug-ins' names as scanned), TL_OUT (folder).
local outdir = assert(os.getenv("TL_OUT"), "TL_OUT not set")

assert(AudioEngine:set_backend("None (Dummy)", "", ""))
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(512)
assert(AudioEngine:start() == 0, "engine start failed")
local s = create_session(outdir .. "/session", "tl", 48000)
assert(s, "create_session failed")

local function find_vst (name)
	for p in ARDOUR.LuaAPI.list_plugins():iter() do
		if p.name == name and p.type == ARDOUR.PluginType.LXVST then return p end
	end
	error("plug-in not in Ardour's cache: " .. name)
end

local function add_vst (track, name)
	local plugin = ARDOUR.LuaAPI.new_plugin(Session, find_vst(name).unique_id, ARDOUR.PluginType.LXVST, "")
	assert(not plugin:isnil(), "new_plugin failed: " .. name)
	assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "adding the plug-in failed: " .. name)
	return plugin
end

local function audio_track (name)
	local track = Session:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front()
	assert(track, "audio track creation failed: " .. name)
	return track
end

local poly = add_vst(audio_track("Poly"), assert(os.getenv("TL_POLY"), "TL_POLY not set"))
poly:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, 0), false)
	:set_automation_state(ARDOUR.AutoState.Touch)

local take = audio_track("Take")
local keys = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
	ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, "Keys",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()
assert(keys, "MIDI track creation failed")
add_vst(keys, assert(os.getenv("TL_KEYS"), "TL_KEYS not set"))
keys:output():disconnect_all(nil)
take:input():disconnect_all(nil)
for c = 0, 1 do
	assert(keys:output():audio(c):connect(take:input():audio(c):name()) == 0, "connecting the keys to the take failed")
end
take:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:save_state("")
print("tl: session made")
close_session()

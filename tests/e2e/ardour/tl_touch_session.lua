-- Creates a session with one audio track holding a Linux VST 2 plug-in (TL_NAME, as scanned), every
-- parameter lane of it (or only lane TL_LANE, a parameter index, when set) in Touch mode (in beat
-- time, as Ardour makes them), and saves it.
-- Environment: TL_NAME, TL_OUT (folder), TL_LANE (optional).
local outdir = assert(os.getenv("TL_OUT"))
assert(AudioEngine:set_backend("None (Dummy)", "", ""))
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(512)
assert(AudioEngine:start() == 0)
local s = create_session(outdir .. "/session", "tl", 48000)
assert(s)
local info
for p in ARDOUR.LuaAPI.list_plugins():iter() do
	if p.name == os.getenv("TL_NAME") and p.type == ARDOUR.PluginType.LXVST then info = p end
end
assert(info, "not in cache")
local track = Session:new_audio_track(2, 2, nil, 1, "Ams", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local plugin = ARDOUR.LuaAPI.new_plugin(Session, info.unique_id, ARDOUR.PluginType.LXVST, "")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0)
local vst = plugin:to_insert():plugin(0)
local n = 0
local first, last = 0, vst:parameter_count() - 1
if os.getenv("TL_LANE") then first = tonumber(os.getenv("TL_LANE")); last = first end
for j = first, last do
	local ac = plugin:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, j), false)
	if not ac:isnil() then ac:set_automation_state(ARDOUR.AutoState.Touch); n = n + 1 end
end
print("tl: touch lanes", n)
Session:save_state("")
print("tl: session made")
close_session()

-- Creates a session with one MIDI track: a Lua note generator, for an effect a source
-- instrument (TL_SOURCE, a VST 2 synth), then the plug-in under test; optionally sets one plug-in parameter; saves the
-- session (the plug-in's state with it) and exports a WAV.
-- Environment: TL_PLUGIN (name as scanned), TL_KIND (effect|instrument), TL_OUT (folder),
-- TL_SOURCE (effects), TL_SECS, TL_PARAM (index) and TL_VALUE (0..1), TL_PRESET (export preset id),
-- TL_AUTOMATE (index: an automation lane in play mode moves that parameter in steps, ramps and
-- flat stretches over the first 3.5 s).
local plugname = assert(os.getenv("TL_PLUGIN"), "TL_PLUGIN not set")
local kind     = os.getenv("TL_KIND") or "effect"
local outdir   = assert(os.getenv("TL_OUT"), "TL_OUT not set")
local secs     = tonumber(os.getenv("TL_SECS") or "4")
local preset   = assert(os.getenv("TL_PRESET"), "TL_PRESET not set")
local param    = tonumber(os.getenv("TL_PARAM") or "-1")
local value    = tonumber(os.getenv("TL_VALUE") or "0")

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
local info = find_vst(plugname)
print("tl: plugin", info.name, info.unique_id)

-- A MIDI track runs its processors while the transport rolls even without regions.
local track = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
	ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, "Under test",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()
assert(track, "track creation failed")

local plugin = ARDOUR.LuaAPI.new_plugin(Session, info.unique_id, ARDOUR.PluginType.LXVST, "")
assert(not plugin:isnil(), "new_plugin failed")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "adding the plug-in failed")

if kind == "effect" then
	local source = find_vst(assert(os.getenv("TL_SOURCE"), "TL_SOURCE not set"))
	local synth = ARDOUR.LuaAPI.new_plugin(Session, source.unique_id, ARDOUR.PluginType.LXVST, "")
	assert(not synth:isnil(), "new_plugin (source) failed")
	assert(track:add_processor_by_index(synth, 0, nil, true) == 0, "adding the source failed")
end

local gen = ARDOUR.LuaAPI.new_luaproc(Session, "TL Note Gen")
assert(not gen:isnil(), "generator not found")
assert(track:add_processor_by_index(gen, 0, nil, true) == 0, "adding the generator failed")

if param >= 0 then
	assert(ARDOUR.LuaAPI.set_processor_param(plugin, param, value), "set_processor_param failed")
end
local automate = tonumber(os.getenv("TL_AUTOMATE") or "-1")
if automate >= 0 then
	local al, cl, pd = ARDOUR.LuaAPI.plugin_automation(plugin, automate)
	assert(not al:isnil(), "the parameter has no automation list")
	local second = Temporal.timecnt_t(48000)
	local points = { {0, 0.9}, {0.5, 0.9}, {0.7, 0.2}, {1.0, 0.2}, {1.5, 0.6}, {1.6, 0.6},
		{2.0, 0.1}, {2.5, 0.8}, {3.0, 0.8}, {3.5, 0.3} }
	for _, p in ipairs(points) do
		cl:add(Temporal.timepos_t(0) + second:scale(Temporal.ratio(math.floor(p[1] * 1000), 1000)),
			pd.lower + p[2] * (pd.upper - pd.lower), false, true)
	end
	local ac = plugin:to_automatable():automation_control(
		Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, automate), false)
	ac:set_automation_state(ARDOUR.AutoState.Play)
	print("tl: automation points", cl:events():size())
end
local vst = plugin:to_insert():plugin(0)
for j = 0, vst:parameter_count() - 1 do
	if vst:parameter_is_control(j) and vst:parameter_is_input(j) then
		print(string.format("tl: param %d %s = %.6f", j, vst:parameter_label(j), ARDOUR.LuaAPI.get_processor_param(plugin, j, true)))
	end
end

Session:save_state("")

local e = Session:simple_export()
e:set_name("render")
e:set_folder(outdir)
e:set_range(0, 48000 * secs)
assert(e:set_preset(preset), "export preset not found")
assert(e:check_outputs(), "no outputs to export")
print("tl: export ok:", e:run_export())
close_session()

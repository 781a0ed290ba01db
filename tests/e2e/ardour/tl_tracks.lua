-- Creates a session with one MIDI track per plug-in listed in TL_TRACKS, each playing the Lua
-- note generator, saves it and exports a WAV: the session that ardour-crash-rate.sh renders
-- again and again. TL_TRACKS holds entries "instrument=NAME" or "effect=NAME" (an effect gets
-- the source synth TL_SOURCE before it) separated by "|"; an empty list makes one track with
-- the note generator alone. Environment also: TL_OUT (folder), TL_SECS, TL_PRESET.
local tracks = os.getenv("TL_TRACKS") or ""
local outdir = assert(os.getenv("TL_OUT"), "TL_OUT not set")
local secs   = tonumber(os.getenv("TL_SECS") or "4")
local preset = assert(os.getenv("TL_PRESET"), "TL_PRESET not set")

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
	local info = find_vst(name)
	local plugin = ARDOUR.LuaAPI.new_plugin(Session, info.unique_id, ARDOUR.PluginType.LXVST, "")
	assert(not plugin:isnil(), "new_plugin failed: " .. name)
	assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "adding failed: " .. name)
end

local entries = {}
for entry in string.gmatch(tracks, "[^|]+") do table.insert(entries, entry) end
if #entries == 0 then table.insert(entries, "none=") end

for n, entry in ipairs(entries) do
	local kind, name = string.match(entry, "^(%a+)=(.*)$")
	assert(kind, "bad entry " .. entry)
	local track = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
		ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, "Track " .. n,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()
	assert(track, "track creation failed")
	if kind ~= "none" then add_vst(track, name) end
	if kind == "effect" then add_vst(track, assert(os.getenv("TL_SOURCE"), "TL_SOURCE not set")) end
	local gen = ARDOUR.LuaAPI.new_luaproc(Session, "TL Note Gen")
	assert(not gen:isnil(), "generator not found")
	assert(track:add_processor_by_index(gen, 0, nil, true) == 0, "adding the generator failed")
	print("tl: track", n, kind, name)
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
print("tl: closed")

-- Reloads the session that tl_session.lua saved, prints the plug-in's parameters as they
-- came back from its saved state, and exports again.
-- Environment: TL_PLUGIN (whose parameters are printed), TL_OUT (the same folder), TL_SECS,
-- TL_PRESET, TL_NAME (the export's name, "reloaded" by default).
local plugname = assert(os.getenv("TL_PLUGIN"), "TL_PLUGIN not set")
local outdir = assert(os.getenv("TL_OUT"), "TL_OUT not set")
local secs   = tonumber(os.getenv("TL_SECS") or "4")
local preset = assert(os.getenv("TL_PRESET"), "TL_PRESET not set")

assert(AudioEngine:set_backend("None (Dummy)", "", ""))
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(512)
assert(AudioEngine:start() == 0, "engine start failed")
assert(load_session(outdir .. "/session", "tl"), "load_session failed")

for r in Session:get_routes():iter() do
	local i = 0
	while true do
		local proc = r:nth_plugin(i)
		if proc:isnil() then break end
		print("tl: processor", i, proc:name())
		local insert = proc:to_insert()
		if not insert:isnil() and proc:name() == plugname then
			local vst = insert:plugin(0)
			for j = 0, vst:parameter_count() - 1 do
				if vst:parameter_is_control(j) and vst:parameter_is_input(j) then
					print(string.format("tl: param %d %s = %.6f", j, vst:parameter_label(j), ARDOUR.LuaAPI.get_processor_param(proc, j, true)))
				end
			end
		end
		i = i + 1
	end
end

local e = Session:simple_export()
e:set_name(os.getenv("TL_NAME") or "reloaded")
e:set_folder(outdir)
e:set_range(0, 48000 * secs)
assert(e:set_preset(preset), "export preset not found")
assert(e:check_outputs(), "no outputs to export")
print("tl: export ok:", e:run_export())
close_session()

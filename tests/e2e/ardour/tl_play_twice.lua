-- Loads the session that tl_session.lua saved and exports it twice in the same session (each
-- export locates to the start, plays and stops): a plug-in that follows the transport plays
-- the same from the start both times.
-- By hand, after ardour-e2e.sh made the session (same HOME, TL_OUT, TL_SECS, TL_PRESET):
--   ardour7-lua tl_play_twice.lua; then tl_wavcheck.py same first.wav second.wav --tol 0.001
-- Environment: TL_OUT (the session's folder), TL_SECS, TL_PRESET; writes first*.wav and
-- second*.wav there.
local outdir = assert(os.getenv("TL_OUT"), "TL_OUT not set")
local secs   = tonumber(os.getenv("TL_SECS") or "4")
local preset = assert(os.getenv("TL_PRESET"), "TL_PRESET not set")

assert(AudioEngine:set_backend("None (Dummy)", "", ""))
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(512)
assert(AudioEngine:start() == 0, "engine start failed")
assert(load_session(outdir .. "/session", "tl"), "load_session failed")

for _, name in ipairs({"first", "second"}) do
	local e = Session:simple_export()
	e:set_name(name)
	e:set_folder(outdir)
	e:set_range(0, 48000 * secs)
	assert(e:set_preset(preset), "export preset not found")
	assert(e:check_outputs(), "no outputs to export")
	print("tl: export ok:", e:run_export())
end
close_session()

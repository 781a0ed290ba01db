ardour {
	["type"]    = "dsp",
	name        = "TL Note Gen",
	category    = "Utility",
	license     = "MIT",
	author      = "TessaLoom tests",
	description = [[Plays C4, E4, G4, C5 starting at 0, 1, 2, 3 s, half a second each, velocity 100, following the transport]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

local rate = 48000
function dsp_init (sr) rate = sr end

-- Times in samples from the session start; ons and offs for each note.
local function schedule ()
	local list = {}
	for i, key in ipairs({ 60, 64, 67, 72 }) do
		local on = math.floor((i - 1) * rate)
		list[#list + 1] = { on, { 0x90, key, 100 } }
		list[#list + 1] = { on + math.floor(rate / 2), { 0x80, key, 0 } }
	end
	return list
end
local events = nil

function dsp_run (_, _, n_samples)
	if events == nil then events = schedule () end
	if not Session:transport_rolling () then return end
	local pos = Session:transport_sample ()
	local n = 1
	for _, e in ipairs (events) do
		if e[1] >= pos and e[1] < pos + n_samples then
			midiout[n] = { time = e[1] - pos + 1, data = e[2] }
			n = n + 1
		end
	end
end

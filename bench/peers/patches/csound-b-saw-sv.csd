<CsoundSynthesizer>
<CsOptions>
-d -m0 --nodisplays -W -f
</CsOptions>
<CsInstruments>
sr = 48000
ksmps = 64
nchnls = 1
0dbfs = 1
ga_mix init 0

instr 1
  asaw vco2 0.5, p4
  alow, ahigh, aband svfilter asaw, 1500, 1
  ga_mix += alow
endin

instr 99
  out ga_mix * 0.0625
  ga_mix = 0
endin
</CsInstruments>
<CsScore>
i1 0 60 110
i1 0 60 116.541
i1 0 60 123.471
i1 0 60 130.813
i1 0 60 138.591
i1 0 60 146.832
i1 0 60 155.563
i1 0 60 164.814
i1 0 60 174.614
i1 0 60 184.997
i1 0 60 195.998
i1 0 60 207.652
i1 0 60 220
i1 0 60 233.082
i1 0 60 246.942
i1 0 60 261.626
i99 0 60
</CsScore>
</CsoundSynthesizer>

Morvak geometry written by the head-model tests
BOI - STEUERKARTE
  ANZAHL DER KNOTEN             :                   6
  ANZAHL DER ELEMENTE           :                   8
  GEOMETR. STRUKTUR - DIMENSION :                   3
EOI - STEUERKARTE
BOI - KOORDINATENKARTE
     10.000000    0.000000    0.000000      -10.000000    0.000000    0.000000
      0.000000   10.000000    0.000000        0.000000  -10.000000    0.000000
      0.000000    0.000000   10.000000        0.000000    0.000000  -10.000000
EOI - KOORDINATENKARTE
BOI - ELEMENTKNOTENKARTE
  302:     1     3     5
  302:     3     2     5
  302:     2     4     5
  302:     4     1     5
  302:     3     1     6
  302:     2     3     6
  302:     4     2     6
  302:     1     4     6
EOI - ELEMENTKNOTENKARTE

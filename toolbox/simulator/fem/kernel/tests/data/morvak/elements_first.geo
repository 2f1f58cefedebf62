Morvak geometry: elements first
BOI - STEUERKARTE
  ANZAHL DER KNOTEN             :                    5
  ANZAHL DER ELEMENTE           :                    2
  GEOMETR. STRUKTUR - DIMENSION :                    3
EOI - STEUERKARTE
BOI - ELEMENTKNOTENKARTE
  323:      1     2     3     4     5     4     3     2                        
  303:      1     2           5
EOI - ELEMENTKNOTENKARTE
boi - koordinatenkarte
           0.0         0.0         0.0             1.5         0.0         0.0
           0.0          2.         0.0         1.0E+01       -3.25           7
           0.5      1 . 25      -0.125
eoi - koordinatenkarte

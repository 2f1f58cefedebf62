Morvak geometry: long elements
BOI - STEUERKARTE
  ANZAHL DER KNOTEN             :                    6
  ANZAHL DER ELEMENTE           :                    4
  GEOMETR. STRUKTUR - DIMENSION :                    2
EOI - STEUERKARTE
BOI - KOORDINATENKARTE
           1.0         2.0           3.0         4.0           5.0         6.0
           7.0         8.0           9.0        10.0          11.0        12.0
EOI - KOORDINATENKARTE
BOI - ELEMENTKNOTENKARTE
  323:      1     2     3     4     5     6     1     2     3     4     5     6
            1     2     3     4     5     6     1     2
  302:      4     5     6
  323:      2     3     4     5     6     2     3     4     5     6     2     3
            4     5     6     2     3     4     5     6     2     3     4     5
            6     2     3     4     5     6
  201:      6     1
EOI - ELEMENTKNOTENKARTE

V-data 2 {
	im: image {
		data: 0
		length: 4
		nbands: 4
		nrows: 1
		ncolumns: 1
		repn: ubyte
	}
}

abcd
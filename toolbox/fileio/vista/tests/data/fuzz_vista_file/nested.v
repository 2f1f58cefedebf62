V-data 2 {
	words: "two words"
	empty: ""
	quote: "say \"hi\""
	backslash: "a\\b"
	newline: "x\n\
y"
	number: 0.0015000000000000000312
	outer: {
		level: 1
		inner: {
			level: 2
			img: image {
				data: 0
				length: 32
				nrows: 2
				ncolumns: 2
				repn: double
			}
		}
	}
	after: image {
		data: 32
		length: 6
		nrows: 1
		ncolumns: 3
		repn: short
	}
}

¿åUUUUUV¿â""""""¿ÝÝÝÝÝÝß¿×wwwwwyŠÐ’ šp
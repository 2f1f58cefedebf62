V-data 2 {
	blob: thing {
		data: 0
		length: 5
		k: v
	}
	next: thing {
		data: 5
		length: 2
	}
}

HELLOhi
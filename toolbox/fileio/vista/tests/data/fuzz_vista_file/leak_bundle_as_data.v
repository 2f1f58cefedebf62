V-data 2 {
	blob: thing {
	th:  5
	 { }data:5
	 { }data: 5
		length: 2
	}
}

HELLOhi
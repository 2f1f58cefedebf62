V-data 2 {
	vertices: graph {
		data: 0
		length: 0
		useWeights: 0
		size: 3
		nfields: 4
		repn: float
	}
	elements: graph {
		data: 0
		length: 0
		useWeights: 0
		size: 2
		nfields: 9
		repn: long
	}
}


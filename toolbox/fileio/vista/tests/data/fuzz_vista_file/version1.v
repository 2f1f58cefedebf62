V-data 1 {a: 1
}


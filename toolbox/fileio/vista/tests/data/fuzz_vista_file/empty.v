V-data 2 {
}


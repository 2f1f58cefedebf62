V-data
 2
{ a :
 1 b:"x\
y\z\n"	c: thing
{ } d:{e: f
}
}  
 

## Exact unsigned 64-bit reference arithmetic for the uint64 case tables, independent
## of the plug-ins and of Octave's saturating integer operators: values are split into
## four 16-bit limbs held as doubles, where every sum and product is exact.
##   uint64_exact("add"|"subtract"|"multiply", a, b)  scalars a, b of class uint64
##   uint64_exact("random", m, n)                     m-by-n random uint64 values
function r = uint64_exact(op, a, b)
  switch op
    case "random"
      r = zeros(a, b, "uint64");
      for k = 1:numel(r)
        r(k) = from_limbs(floor(65536 * rand(1, 4)));
      end
    case "add"
      r = from_limbs(limbs(a) + limbs(b));
    case "subtract"
      ## a - b = a + (2^64 - 1 - b) + 1 modulo 2^64
      r = from_limbs(limbs(a) + (65535 - limbs(b)) + [1 0 0 0]);
    case "multiply"
      la = limbs(a); lb = limbs(b); p = zeros(1, 4);
      for i = 1:4
        for j = 1:(5 - i)
          p(i + j - 1) += la(i) * lb(j);
        end
      end
      r = from_limbs(p);
  end
end

function d = limbs(u)
  d = zeros(1, 4);
  for k = 1:4
    d(k) = double(bitand(bitshift(u, -16 * (k - 1)), uint64(65535)));
  end
end

## Limbs may exceed 16 bits: carries are propagated and the top carry dropped (mod 2^64).
function u = from_limbs(d)
  for k = 1:3
    c = floor(d(k) / 65536);
    d(k) -= 65536 * c;
    d(k + 1) += c;
  end
  d(4) = mod(d(4), 65536);
  u = uint64(0);
  for k = 4:-1:1
    u = bitor(bitshift(u, 16), uint64(d(k)));
  end
end

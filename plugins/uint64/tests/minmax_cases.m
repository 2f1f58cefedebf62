## Octave case table of the uint64 min and max plug-ins. They shadow Octave's min and
## max, so this table runs in a process of its own and uses neither (nor functions
## written in Octave that might). Run by run_mex_cases.
function cases = minmax_cases()
  rand("state", 65);
  u = @(x) uint64(x);
  big = bitshift(u(1), 63);
  cases = {
    "min three results refused",          @() mex_outputs(3, @min, u([1 2])), "Invalid number of output arguments";
    "max no argument",                    @() max(), "Invalid number of input arguments";
    "min two arguments",                  @() min(u(1), u(2)), "Invalid number of input arguments";
    "max of double refused",              @() max([1 2 3]), "Invalid type of input arguments (should be uint64)";
    "min of int64 refused",               @() min(int64([1 2])), "Invalid type of input arguments (should be uint64)";
    "min of 2x2 refused",                 @() min(ones(2, 2, "uint64")), "This works only on 1-D arrays (i.e. vectors)";
    "max of 1x0 refused",                 @() max(zeros(1, 0, "uint64")), "This works only on 1-D arrays (i.e. vectors)";
    "min of 0x1 refused",                 @() min(zeros(0, 1, "uint64")), "This works only on 1-D arrays (i.e. vectors)";
    "min of [5 3 3 9] is 3 at 2",         @() mex_outputs(2, @min, u([5 3 3 9])), @(c) same(c{1}, u(3)) && same(c{2}, 2);
    "max of [9 5 9] is 9 at 1",           @() mex_outputs(2, @max, u([9; 5; 9])), @(c) same(c{1}, u(9)) && same(c{2}, 1);
    "max compares unsigned",              @() mex_outputs(2, @max, [u(1) big u(7)]), @(c) same(c{1}, big) && same(c{2}, 2);
    "min compares unsigned",              @() min([big u(7) intmax("uint64")]), @(r) same(r, u(7));
    "min with one result gives the value",@() min(u([4 2 8])), @(r) same(r, u(2));
    "max of a single element",            @() mex_outputs(2, @max, u(42)), @(c) same(c{1}, u(42)) && same(c{2}, 1);
    "min matches sort and first position",@() extreme_agrees(@min, false), [];
    "max matches sort and first position",@() extreme_agrees(@max, true), [];
  };
end

function ok = same(x, y)
  ok = strcmp(class(x), class(y)) && all(size(x) == size(y)) && all(x(:) == y(:));
end

function ok = extreme_agrees(f, largest)
  ## Reference: Octave's sort for the value and find for the first index holding it.
  ## The values come from a pool of four, so the extreme nearly always repeats.
  ok = true;
  for trial = 1:20
    pool = uint64_exact("random", 1, 4);
    v = pool(1 + floor(4 * rand(1, 30)));
    s = sort(v);
    if largest
      e = s(end);
    else
      e = s(1);
    end
    p = find(v == e, 1);
    [g, gp] = f(v);
    ok = ok && same(g, e) && same(gp, p);
  end
end

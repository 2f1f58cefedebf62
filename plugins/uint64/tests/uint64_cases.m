## Octave case table of uint64_add, uint64_subtract, uint64_multiply and uint64_copy:
## argument checks in order, wrap-around, scalar expansion, and agreement with exact
## integer arithmetic (uint64_exact) on random values. Run by run_mex_cases.
function cases = uint64_cases()
  rand("state", 64);
  top = intmax("uint64");
  u = @(x) uint64(x);
  A = uint64_exact("random", 3, 4);
  cases = {
    "add two results refused",            @() mex_outputs(2, @uint64_add, u(1), u(2)), "Invalid number of output arguments";
    "output count checked before inputs", @() mex_outputs(2, @uint64_subtract, u(1)), "Invalid number of output arguments";
    "add one argument",                   @() uint64_add(u(1)), "Invalid number of input arguments";
    "multiply three arguments",           @() uint64_multiply(u(1), u(2), u(3)), "Invalid number of input arguments";
    "add double first argument",          @() uint64_add(1, u(2)), "Invalid type of input arguments (should be uint64)";
    "subtract int64 second argument",     @() uint64_subtract(u(1), int64(2)), "Invalid type of input arguments (should be uint64)";
    "type checked before size",           @() uint64_add(zeros(3, 4, "uint64"), zeros(4, 3)), "Invalid type of input arguments (should be uint64)";
    "add 3x4 and 4x3 refused",            @() uint64_add(zeros(3, 4, "uint64"), zeros(4, 3, "uint64")), "Invalid size of input arguments";
    "multiply 3x4 and 3x5 refused",       @() uint64_multiply(zeros(3, 4, "uint64"), zeros(3, 5, "uint64")), "Invalid size of input arguments";
    "add 2^64-1 and 1 wraps to 0",        @() uint64_add(top, u(1)), @(r) same(r, u(0));
    "subtract 1 from 0 wraps to 2^64-1",  @() uint64_subtract(u(0), u(1)), @(r) same(r, top);
    "multiply 2^32 by 2^32 wraps to 0",   @() uint64_multiply(bitshift(u(1), 32), bitshift(u(1), 32)), @(r) same(r, u(0));
    "multiply 2^64-1 by itself is 1",     @() uint64_multiply(top, top), @(r) same(r, u(1));
    "scalar plus 3x4 is 3x4",             @() uint64_add(u(5), zeros(3, 4, "uint64")), @(r) same(r, 5 * ones(3, 4, "uint64"));
    "3x4 minus scalar is 3x4",            @() uint64_subtract(ones(3, 4, "uint64"), u(2)), @(r) same(r, repmat(top, 3, 4));
    "two scalars give 1x1",               @() uint64_add(u(2), u(3)), @(r) same(r, u(5));
    "scalar and empty give empty",        @() uint64_multiply(u(2), zeros(0, 3, "uint64")), @(r) same(r, zeros(0, 3, "uint64"));
    "add matches exact arithmetic",       @() agrees(@uint64_add, "add", A, uint64_exact("random", 3, 4)), [];
    "subtract matches exact arithmetic",  @() agrees(@uint64_subtract, "subtract", A, uint64_exact("random", 3, 4)), [];
    "multiply matches exact arithmetic",  @() agrees(@uint64_multiply, "multiply", A, uint64_exact("random", 3, 4)), [];
    "scalar first operand expands",       @() agrees(@uint64_subtract, "subtract", uint64_exact("random", 1, 1), A), [];
    "scalar second operand expands",      @() agrees(@uint64_multiply, "multiply", A, uint64_exact("random", 1, 1)), [];
    "copy three results refused",         @() mex_outputs(3, @uint64_copy, u(1)), "Invalid number of output arguments";
    "copy no argument",                   @() uint64_copy(), "Invalid number of input arguments";
    "copy two arguments",                 @() uint64_copy(u(1), u(2)), "Invalid number of input arguments";
    "copy of double refused",             @() uint64_copy(1), "Invalid type of input arguments (should be uint64)";
    "copy keeps values and shape",        @() uint64_copy(A), @(r) same(r, A);
    "copy of 0x3 is 0x3 uint64",          @() uint64_copy(zeros(0, 3, "uint64")), @(r) same(r, zeros(0, 3, "uint64"));
    "copy of 1x0 is 1x0 uint64",          @() uint64_copy(zeros(1, 0, "uint64")), @(r) same(r, zeros(1, 0, "uint64"));
  };
end

function ok = same(x, y)
  ok = strcmp(class(x), class(y)) && numel(size(x)) == numel(size(y)) && all(size(x) == size(y)) && all(x(:) == y(:));
end

function ok = agrees(f, op, A, B)
  R = f(A, B);
  ok = strcmp(class(R), "uint64");
  sz = size(A);
  if numel(A) == 1
    sz = size(B);
  end
  ok = ok && all(size(R) == sz);
  for k = 1:numel(R)
    a = A(1 + (numel(A) > 1) * (k - 1));
    b = B(1 + (numel(B) > 1) * (k - 1));
    ok = ok && R(k) == uint64_exact(op, a, b);
  end
end

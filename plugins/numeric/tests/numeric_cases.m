## Octave case table of the matrix and numeric plug-ins: argument checks and their
## messages, the edge cases, and agreement with Octave's own legendre, inv, det,
## A'*A, inv(full(A)) and accumarray on random input. Run by run_mex_cases.
function cases = numeric_cases()
  randn("state", 3); rand("state", 4);
  T = spdiags(ones(5, 1) * [-1 2 -1], -1:1, 5, 5);
  A = kron(speye(5), T) + kron(T, speye(5));   # 2-D Laplacian on a 5-by-5 grid
  L = chol(A)';
  [ir, jc] = pattern_of(spones(L + L'));
  [irL, jcL] = pattern_of(L);
  Lnodiag = L; Lnodiag(end, end) = 0;
  s = single(1);
  cases = {
    ## legendre_assoc
    "legendre no arguments",            @() legendre_assoc(), "invalid number of arguments for PLGNDR";
    "legendre two arguments",           @() legendre_assoc(2, 1), "invalid number of arguments for PLGNDR";
    "legendre four arguments",          @() legendre_assoc(2, 1, 0.5, 1), "invalid number of arguments for PLGNDR";
    "legendre negative order",          @() legendre_assoc(2, -1, 0.5), "Bad arguments in routine plgndr";
    "legendre order above degree",      @() legendre_assoc(2, 3, 0.5), "Bad arguments in routine plgndr";
    "legendre x just above 1",          @() legendre_assoc(2, 1, 1.0000001), "Bad arguments in routine plgndr";
    "legendre x below -1",              @() legendre_assoc(0, 0, -1.5), "Bad arguments in routine plgndr";
    "legendre NaN degree",              @() legendre_assoc(NaN, 0, 0.5), "Bad arguments in routine plgndr";
    "legendre degree beyond int range", @() legendre_assoc(1e300, 0, 0.5), "Bad arguments in routine plgndr";
    ## A scalar argument must hold one element (the host names the plug-in before the message).
    "legendre 1-by-2 x",                @() legendre_assoc(2, 1, [0.1 0.2]), "Input argument 3 must be a scalar, not 1-by-2";
    "legendre empty degree",            @() legendre_assoc([], 1, 0.5), "Input argument 1 must be a scalar, not 0-by-0";
    "legendre 2-by-1 order",            @() legendre_assoc(2, [1; 1], 0.5), "Input argument 2 must be a scalar, not 2-by-1";
    "legendre refusal names itself",    @() error_message(@() legendre_assoc(2, 1, [0.1 0.2])), @(m) strcmp(m, "legendre_assoc: Input argument 3 must be a scalar, not 1-by-2");
    "legendre complex x warns",         @() value_and_output(@() legendre_assoc(2, 1, 0.5 + 2i)), @(c) c{1} == legendre_assoc(2, 1, 0.5) && warned_once(c{2}, "legendre_assoc: the imaginary part of input argument 3 is ignored");
    "legendre (2,1,0.5)",               @() legendre_assoc(2, 1, 0.5), @(v) abs(v + 3*0.5*sqrt(0.75)) < 1e-14 && abs(v + 1.299) < 1e-3;
    "legendre l = m = 0 is 1",          @() arrayfun(@(x) legendre_assoc(0, 0, x), [-1 -0.3 0 0.8 1]), @(v) isequal(v, ones(1, 5));
    "legendre truncates l and m",       @() legendre_assoc(2.9, 1.7, 0.5), @(v) v == legendre_assoc(2, 1, 0.5);
    "legendre matches Octave legendre", @() legendre_agrees(), [];
    ## inverse2x2 and determinant2x2
    "inverse2x2 two arguments",         @() inverse2x2(eye(2), eye(2)), "Too many input arguments";
    "inverse2x2 no argument",           @() inverse2x2(), "Not enough input arguments";
    "inverse2x2 single input",          @() inverse2x2(single(eye(2))), "Invalid type of input argument (should be full double)";
    "inverse2x2 int16 input",           @() inverse2x2(int16(eye(2))), "Invalid type of input argument (should be full double)";
    "inverse2x2 sparse input",          @() inverse2x2(speye(2)), "Invalid type of input argument (should be full double)";
    "determinant2x2 two arguments",     @() determinant2x2(eye(2), eye(2)), "Too many input arguments";
    "determinant2x2 no argument",       @() determinant2x2(), "Not enough input arguments";
    "determinant2x2 uint8 input",       @() determinant2x2(uint8(eye(2))), "Invalid type of input argument (should be full double)";
    "inverse2x2 singular gives Inf/NaN",@() inverse2x2([1 2; 2 4]), @(r) !any(isfinite(r(:)));
    "inverse2x2 of 6 elements",         @() inverse2x2([2 0 0 4 7 7]), @(r) isequal(r, [0.5 0 0 0.25 0 0]);
    "inverse2x2 keeps dimensions",      @() inverse2x2(randn(2, 2, 3, 2)), @(r) isequal(size(r), [2 2 3 2]) && isa(r, "double") && isreal(r);
    "inverse2x2 real pages match inv",  @() pages_agree(randn(2, 2, 7), false), [];
    "inverse2x2 complex pages match inv", @() pages_agree(randn(2, 2, 7) + 1i*randn(2, 2, 7), false), [];
    "determinant2x2 real pages match det",    @() pages_agree(randn(2, 2, 7), true), [];
    "determinant2x2 complex pages match det", @() pages_agree(randn(2, 2, 7) + 1i*randn(2, 2, 7), true), [];
    "determinant2x2 2x2x5 gives 1x1x5", @() determinant2x2(randn(2, 2, 5)), @(r) isequal(size(r), [1 1 5]);
    "determinant2x2 complex stays complex", @() determinant2x2([1i 0; 0 2]), @(r) r == 2i;
    "determinant2x2 4x4 fills only 1x1",@() determinant2x2(reshape(1:16, 4, 4)), @(r) isequal(r, 1*4 - 2*3);
    "determinant2x2 of 3 elements",     @() determinant2x2(reshape([1 2 3], 1, 1, 3)), @(r) isequal(r, zeros(1, 1, 3));
    ## gramself
    "gramself no argument",             @() gramself(), "Incorrect usage.";
    "gramself two arguments",           @() gramself(1, 2), "Only 1 input argument required.";
    "gramself two results",             @() mex_outputs(2, @gramself, 1), "Only 1 output argument required.";
    "gramself int32",                   @() gramself(int32(ones(2))), "gramself: A must be numeric, real, full and double";
    "gramself complex",                 @() gramself([1i 1]), "gramself: A must be numeric, real, full and double";
    "gramself sparse",                  @() gramself(speye(3)), "gramself: A must be numeric, real, full and double";
    "gramself single",                  @() gramself(single(ones(2))), "gramself: A must be numeric, real, full and double";
    "gramself char",                    @() gramself("ab"), "gramself: A must be numeric, real, full and double";
    "gramself 0-by-4 gives 4x4 zeros",  @() gramself(zeros(0, 4)), @(r) isequal(r, zeros(4));
    "gramself matches A'*A",            @() gram_agrees(), [];
    ## facsub and facsubx
    "facsub two arguments",             @() facsub(L, ir), "Invalid number of input arguments";
    "facsubx four arguments",           @() facsubx(L, ir, jc, 1), "Invalid number of input arguments";
    "facsub full factor",               @() facsub(full(L), ir, jc), "Invalid input argument 1 (should be a square real sparse double matrix)";
    "facsub non-square factor",         @() facsub(L(:, 1:end-1), ir, jc), "Invalid input argument 1 (should be a square real sparse double matrix)";
    "facsub single ir",                 @() facsub(L, single(ir), jc), "Invalid type of input argument 2 (should be full double)";
    "facsub sparse jc",                 @() facsub(L, ir, sparse(jc)), "Invalid type of input argument 3 (should be full double)";
    "facsub jc too short",              @() facsub(L, ir, jc(1:end-1)), "Invalid sparse pattern in input arguments 2 and 3";
    "facsub jc beyond ir",              @() facsub(L, ir, [jc(1:end-1); jc(end) + 5]), "Invalid sparse pattern in input arguments 2 and 3";
    "facsubx row number n",             @() facsubx(L, [ir(1:end-1); 25], jc), "Invalid sparse pattern in input arguments 2 and 3";
    "facsubx negative row number",      @() facsubx(L, [-1; ir(2:end)], jc), "Invalid sparse pattern in input arguments 2 and 3";
    "facsub NaN column start",          @() facsub(L, ir, [jc(1); NaN; jc(3:end)]), "Invalid sparse pattern in input arguments 2 and 3";
    "facsub pattern of L only",         @() facsub(L, irL, jcL), "Invalid sparse pattern: it must contain the pattern of L and L'";
    "facsubx factor without diagonal",  @() facsubx(Lnodiag, ir, jc), "Invalid factor: a column has no diagonal entry";
    "facsub matches inv on pattern",    @() selected_agrees(@facsub, A, L, ir, jc), [];
    "facsubx matches inv on pattern",   @() selected_agrees(@facsubx, A, L, ir, jc), [];
    "facsubx complex pattern warns",    @() value_and_output(@() facsubx(L, complex(ir, 0), jc)), @(c) isequal(c{1}, facsubx(L, ir, jc)) && warned_once(c{2}, "facsubx: the imaginary part of input argument 2 is ignored");
    "facsub and facsubx identical",     @() isequal(facsub(L, ir, jc), facsubx(L, ir, jc)), [];
    "facsub diagonal is diag(inv(A))",  @() facsub(L, ir, jc), @(Z) norm(full(diag(Z)) - diag(inv(full(A))), Inf) < 1e-12;
    "facsub on the full pattern",       @() full_pattern_agrees(), [];
    ## byteweigh
    "byteweigh one argument",           @() byteweigh(uint8(1)), "Incorrect usage.";
    "byteweigh three arguments",        @() byteweigh(uint8(1), 1, 1), "Incorrect usage.";
    "byteweigh counts differ",          @() byteweigh(uint8([1 2]), 1), "Incorrect usage.";
    "byteweigh bytes not uint8",        @() byteweigh([1 2], [1 2]), "Incorrect usage.";
    "byteweigh w not double",           @() byteweigh(uint8([1 2]), single([1 2])), "Incorrect usage.";
    "byteweigh w sparse",               @() byteweigh(uint8([1 2]), sparse([1 0])), "Incorrect usage.";
    "byteweigh all 255",                @() byteweigh(repmat(uint8(255), 3, 4), reshape(1:12, 3, 4)), @(h) isequal(h, [zeros(255, 1); 78]);
    "byteweigh empty gives zeros",      @() byteweigh(uint8([]), []), @(h) isequal(h, zeros(256, 1));
    "byteweigh complex weights warn",   @() value_and_output(@() byteweigh(uint8([3 3 7]), [1 2 4] + 1i)), @(c) isequal(c{1}, accumarray([4; 4; 8], [1; 2; 4], [256 1])) && warned_once(c{2}, "byteweigh: the imaginary part of input argument 2 is ignored");
    "byteweigh real weights are quiet", @() value_and_output(@() byteweigh(uint8([3 3 7]), [1 2 4])), @(c) isempty(c{2});
    "byteweigh matches accumarray",     @() byteweigh_agrees(), [];
    ## spike_lag_histogram
    "spike lag three arguments",        @() spike_lag_histogram(1, 2, 1), "Invalid number of input arguments";
    "spike lag single train",           @() spike_lag_histogram(single(1), 2, 1, 3), "Invalid type of input arguments (should be full double)";
    "spike lag zero width",             @() spike_lag_histogram(1, 2, 0, 3), "Invalid bin width";
    "spike lag NaN width",              @() spike_lag_histogram(1, 2, NaN, 3), "Invalid bin width";
    "spike lag negative bins",          @() spike_lag_histogram(1, 2, 1, -1), "Invalid number of bins";
    "spike lag NaN bins",               @() spike_lag_histogram(1, 2, 1, NaN), "Invalid number of bins";
    "spike lag huge bins",              @() spike_lag_histogram(1, 2, 1, 1e12), "Invalid number of bins";
    "spike lag width of two",           @() spike_lag_histogram(1, 2, [1 2], 3), "Input argument 3 must be a scalar, not 1-by-2";
    "spike lag no bin count",           @() spike_lag_histogram(1, 2, 1, []), "Input argument 4 must be a scalar, not 0-by-0";
    "spike lag complex train warns",    @() value_and_output(@() spike_lag_histogram(10, 11 + 1i, 1, 3)), @(c) isequal(c{1}, [0; 0; 1]) && warned_once(c{2}, "spike_lag_histogram: the imaginary part of input argument 2 is ignored");
    "spike lag 4 bins become 5",        @() spike_lag_histogram(0, [], 1, 4), @(h) isequal(h, zeros(5, 1));
    "spike lag edges",                  @() spike_lag_histogram(10, [7.5 8 10 12.4999 12.5], 1, 4), @(h) isequal(h, [2; 0; 1; 0; 1]);
    "spike lag bin centres",            @() mex_outputs(2, @spike_lag_histogram, 10, 11, 0.5, 5), @(c) isequal(c{1}, [0; 0; 0; 0; 1]) && isequal(c{2}, (-1:0.5:1)');
    "spike lag matches all pairs",      @() spike_lag_agrees(), [];
  };
end

function [ir, jc] = pattern_of(S)
  [i, ~] = find(S);
  ir = i - 1;
  jc = [0; cumsum(full(sum(S != 0, 1)))'];
end

function ok = legendre_agrees()
  ## Octave's legendre includes the Condon-Shortley phase too; tolerance 1e-10 relative.
  ok = true;
  for l = 0:12
    x = 2 * rand(1, 5) - 1;
    P = legendre(l, x);
    for m = 0:l
      for k = 1:5
        v = legendre_assoc(l, m, x(k));
        ok = ok && abs(v - P(m + 1, k)) <= 1e-10 * (1 + abs(P(m + 1, k)));
      end
    end
  end
end

function ok = pages_agree(S, determinant)
  ## Reference: Octave's inv and det per page; tolerance 1e-12 relative.
  ok = true;
  if determinant
    R = determinant2x2(S);
  else
    R = inverse2x2(S);
  end
  for p = 1:size(S, 3)
    if determinant
      e = det(S(:, :, p)); g = R(1, 1, p);
    else
      e = inv(S(:, :, p)); g = R(:, :, p);
    end
    ok = ok && norm(g - e, 1) <= 1e-12 * (1 + norm(e, 1)) && isreal(g) == isreal(S);
  end
end

function ok = gram_agrees()
  ## Reference: Octave's A'*A (BLAS); tolerance 1e-12 relative.
  ok = true;
  for sz = [1 1; 7 3; 3 7; 40 25]'
    A = randn(sz(1), sz(2));
    G = gramself(A);
    ok = ok && isequal(G, G') && norm(G - A' * A, 1) <= 1e-12 * norm(A' * A, 1);
  end
end

function ok = selected_agrees(f, A, L, ir, jc)
  ## Reference: inv(full(A)) on the pattern of L + L'; tolerance 1e-12.
  Z = f(L, ir, jc);
  P = spones(L + L');
  Ai = inv(full(A));
  ok = issparse(Z) && isequal(spones(Z) | P, P != 0) && nnz(P) == numel(ir) ...
       && norm(full(Z(P != 0)) - Ai(P != 0), Inf) < 1e-12;
end

function ok = full_pattern_agrees()
  ## On a full pattern the selected inverse is the whole inverse; tolerance 1e-12.
  B = randn(6); A = B * B' + 6 * eye(6);
  L = sparse(chol(A)');
  [ir, jc] = pattern_of(sparse(ones(6)));
  ok = norm(full(facsub(L, ir, jc)) - inv(A), Inf) < 1e-12;
end

function ok = byteweigh_agrees()
  ## Reference: accumarray over the byte values + 1; tolerance 1e-12 (sum order).
  bytes = uint8(floor(256 * rand(50, 40)));
  w = randn(50, 40);
  ok = norm(byteweigh(bytes, w) - accumarray(double(bytes(:)) + 1, w(:), [256 1]), Inf) < 1e-12;
end

function ok = spike_lag_agrees()
  ## Reference: every pair's lag binned with floor over [-count*w/2, count*w/2).
  a = cumsum(3 * rand(1, 150)); b = cumsum(3 * rand(1, 200));
  w = 0.7; count = 21;
  lags = b(:) - a(:)';
  q = floor((lags(:) + count * w / 2) / w);
  q = q(q >= 0 & q < count);
  ok = isequal(spike_lag_histogram(a, b, w, 20), accumarray(q + 1, 1, [count 1]));
end

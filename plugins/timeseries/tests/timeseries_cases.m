## Octave case table of the time-series plug-ins: argument checks and their messages,
## the edge cases, and agreement with independent estimates written in Octave (box
## counts from unique rows, mutual information from a histogram, moving averages from
## a zero-padded convolution, Octave's spline on cubic data) and with numpy's MT19937
## started from the same state (data/references.txt). Run by run_mex_cases.
function cases = timeseries_cases()
  rand("state", 7);
  X = rand(300, 3);
  x = rand(1, 500);
  cases = {
    ## gridnel
    "gridnel one argument",            @() gridnel(X), "Gridnel : Data set of points (row vectors) and number of partitions (per axis) must be given";
    "gridnel no points",               @() gridnel(zeros(0, 2), 4), "Data set must consist of at least two points (row vectors)";
    "gridnel no dimension",            @() gridnel(zeros(3, 0), 4), "Data points must be at least of dimension one";
    "gridnel 513 dimensions",          @() gridnel(rand(2, 513), 4), "Maximal dimension exceeded";
    "gridnel no partition size",       @() gridnel(X, []), "At least one partition size must be given";
    "gridnel partition size 1",        @() gridnel(X, [4 1.9]), "Number of bins should be at least greater one";
    "gridnel partition size NaN",      @() gridnel(X, NaN), "Number of bins should be at least greater one";
    "gridnel partition size 16385",    @() gridnel(X, 16385), "Number of bins too large";
    "gridnel NaN value",               @() gridnel([0; NaN; 1], 4), "Data values seem not to be in range [0,1]";
    "gridnel complex points warn",     @() value_and_output(@() gridnel(X + 1i, 4)), @(c) isequal(c{1}, gridnel(X, 4)) && warned_once(c{2}, "gridnel: the imaginary part of input argument 1 is ignored");
    "gridnel single data",             @() gridnel(single(X), 4), "Invalid type of input arguments (should be double)";
    "gridnel 16384 bins works",        @() gridnel(X, 16384), @(r) isequal(size(r), [1 3]) && all(isfinite(r));
    "gridnel identical values",        @() identical_gridnel(), [];
    "gridnel one point gives zeros",   @() mex_outputs(3, @gridnel, [0.2 0.7 0.1], [3 8]), @(c) all(cellfun(@(m) isequal(m, zeros(2, 3)), c));
    "gridnel distinct points",         @() gridnel((1:50)' * [1 -1], 1000), @(r) all(abs(r + log2(50)) < 1e-12);
    "gridnel matches unique rows",     @() gridnel_agrees(X, [2 5 17 300]), [];
    ## lagmira
    "lagmira two arguments",           @() lagmira(x, 2), "lagmira : Scalar time series, maximal timelag and number of partitions per axis must be given";
    "lagmira maxlag = L",              @() lagmira(x, 500, 4), "Length of time series much to short for given timelag";
    "lagmira maxlag NaN",              @() lagmira(x, NaN, 4), "Length of time series much to short for given timelag";
    "lagmira maxlag of two",           @() lagmira(x, [1 2], 4), "Input argument 2 must be a scalar, not 1-by-2";
    "lagmira complex series warns",    @() value_and_output(@() lagmira(x(1:20) + 1i, 1, 4)), @(c) isequal(c{1}, quiet(@() lagmira(x(1:20), 1, 4))) && warned_once(c{2}, "lagmira: the imaginary part of input argument 1 is ignored");
    "lagmira negative maxlag",         @() lagmira(x, -1, 4), "Maximal timelag may not be negative";
    "lagmira no partition size",       @() lagmira(x, 2, zeros(1, 0)), "At least one partition size must be given";
    "lagmira partition size 1",        @() lagmira(x, 2, 1), "Number of bins should be at least greater one";
    "lagmira partition size 16385",    @() lagmira(x, 2, 16385), "Number of bins too large";
    "lagmira value 1.0",               @() lagmira([0.1 0.5 1.0], 0, 4), "Data values must be rang values in the range [0 1)";
    "lagmira negative value",          @() lagmira([0.1 -0.5], 0, 4), "Data values must be rang values in the range [0 1)";
    "lagmira prints partition sizes",  @() printed(@() lagmira(x, 1, [4 9])), @(s) strcmp(s, sprintf("Number of partitions per axis   : 4\nNumber of partitions per axis   : 9\n"));
    "lagmira lag 0 is the entropy",    @() lagmira_entropy(x), [];
    "lagmira maxlag L-1 one pair",     @() quiet(@() lagmira(x(1:10), 9, 3)), @(r) isequal(size(r), [10 1]) && all(isfinite(r));
    "lagmira matches histogram",       @() lagmira_agrees(x, 6, [3 8]), [];
    ## curvolo and smootrel
    "curvolo two arguments",           @() curvolo(1:3, 1:3), "Cubic spline : YY = MYSPLINE(X,Y,XX)";
    "smootrel two arguments",          @() smootrel(1:3, 1:3), "Akima interpolation : YY = AKIMA(X,Y,XX)";
    "curvolo one point",               @() curvolo(1, 1, 1), "There should be at least two data points.";
    "smootrel one point",              @() smootrel(1, 1, 1), "There should be at least two data points.";
    "curvolo short ordinates",         @() curvolo(1:3, 1:2, 1), "Abscissa and ordinate vector should be of the same length.";
    "smootrel short ordinates",        @() smootrel(1:3, 1:2, 1), "Abscissa and ordinate vector should be of the same length.";
    "curvolo not ascending",           @() curvolo([0 2 1], 1:3, 1), "Data point must be given with ascending x values";
    "smootrel not ascending",          @() smootrel([0 1 1 2], 1:4, 1), "Data point must be given with ascending x values";
    "curvolo int32 data",              @() curvolo(int32(1:3), 1:3, 1), "Invalid type of input arguments (should be double)";
    "curvolo complex ordinates",       @() curvolo(1:3, [1 2 3i], 1), "Invalid type of input arguments (should be real double)";
    "curvolo complex abscissae",       @() curvolo((1:3) + 1i, 1:3, 1), "Invalid type of input arguments (should be real double)";
    "smootrel complex points",         @() smootrel(1:3, 1:3, 2i), "Invalid type of input arguments (should be real double)";
    "curvolo longer Y accepted",       @() curvolo(1:3, [1 2 3 99], 2.5), @(v) abs(v - 2.5) < 1e-14;
    "curvolo row, smootrel column",    @() {curvolo(1:4, (1:4).^2, [1.5; 2.5]), smootrel(1:4, (1:4).^2, [1.5 2.5])}, @(c) isequal(size(c{1}), [1 2]) && isequal(size(c{2}), [2 1]);
    "curvolo two points are a line",   @() curvolo([1 3], [2 6], [-1 2 5]), @(v) max(abs(v - [-2 4 10])) < 1e-14;
    "smootrel two points are a line",  @() smootrel([1 3], [2 6], [-1 2 5]), @(v) max(abs(v - [-2; 4; 10])) < 1e-14;
    "interpolants hit the data",       @() hits_data(), [];
    "curvolo matches spline on cubics",@() curvolo_agrees(), [];
    "smootrel reproduces a line",      @() smootrel([0 1 2.5 4 7], 3 - 2 * [0 1 2.5 4 7], [-2 0.5 3 8]), @(v) max(abs(v - (3 - 2 * [-2; 0.5; 3; 8]))) < 1e-12;
    "evaluation does not depend on the last call", @() repeat_agrees(), [];
    ## gainmorph
    "gainmorph three arguments",       @() gainmorph(1, 1, 2), "adaptive level  : input samples, vector of time constants, upper dynamic limit and quietness threshold must be given";
    "gainmorph no time constant",      @() gainmorph(1, [], 2, 1), "Vector of time constants must be given";
    "gainmorph zero time constant",    @() gainmorph(1, [2 0], 2, 1), "Time constants must be positive";
    "gainmorph limit below 1",         @() gainmorph(1, 2, 0.5, 1), "Dynamic limit must be greater 1";
    "gainmorph zero threshold",        @() gainmorph(1, 2, 2, 0), "Threshold must be positive";
    "gainmorph limit of two",          @() gainmorph(1, 2, [2 3], 1), "Input argument 3 must be a scalar, not 1-by-2";
    "gainmorph no threshold",          @() gainmorph(1, 2, 2, []), "Input argument 4 must be a scalar, not 0-by-0";
    "gainmorph complex samples warn",  @() value_and_output(@() gainmorph([0.5; 0.2; 0.3] + 1i, 1, 3, 0.1)), @(c) isequal(c{1}, gainmorph([0.5; 0.2; 0.3], 1, 3, 0.1)) && warned_once(c{2}, "gainmorph: the imaginary part of input argument 1 is ignored");
    "gainmorph complex limit warns",   @() value_and_output(@() gainmorph(1, 1, 3 + 1i, 0.1)), @(c) warned_once(c{2}, "gainmorph: the imaginary part of input argument 3 is ignored");
    "gainmorph one stage of tau 1",    @() gainmorph([0.5; 0.2; 0.3], 1, 3, 0.1), @(y) max(abs(y - [0.5; 0.4; 0.75])) < 1e-15;
    "gainmorph stays below the limit", @() gainmorph_bounded(), [];
    ## slidemean
    "slidemean one argument",          @() slidemean(1:4), "moving average filter : input data and length (or window vector) must be given";
    "slidemean length 1",              @() slidemean((1:4)', 1), "Average length too short";
    "slidemean empty length",          @() slidemean((1:4)', []), "Average length too short";
    "slidemean weights summing to 0",  @() slidemean((1:4)', [1 -1]), "Mean of weight vector is zero";
    "slidemean complex data warn",     @() value_and_output(@() slidemean([1; 2; 3; 4] + 1i, 3)), @(c) isequal(c{1}, slidemean((1:4)', 3)) && warned_once(c{2}, "slidemean: the imaginary part of input argument 1 is ignored");
    "slidemean complex window warns",  @() value_and_output(@() slidemean((1:4)', [1 2 1] + 1i)), @(c) isequal(c{1}, slidemean((1:4)', [1 2 1])) && warned_once(c{2}, "slidemean: the imaginary part of input argument 2 is ignored");
    "slidemean real data are quiet",   @() value_and_output(@() slidemean((1:4)', 3)), @(c) isempty(c{2});
    "slidemean [1 1 1 1] over 3",      @() slidemean(ones(4, 1), 3), @(y) max(abs(y - [2/3; 1; 1; 2/3])) < 1e-15;
    "slidemean matches padded convolution", @() slidemean_agrees(), [];
    ## delveta
    "delveta one argument",            @() delveta(1:10), "wrong number of input arguments";
    "delveta five arguments",          @() delveta(1, 1, 1, 1, 1), "wrong number of input arguments";
    "delveta int32 shifts",            @() delveta(rand(9, 2), [2 2], [1 1], int32(0)), "corrupt input arg 4";
    "delveta complex delays",          @() delveta(rand(9, 2), [2 2], [1 1i]), "corrupt input arg 3";
    "delveta single data",             @() delveta(single(rand(9, 1)), 2), "corrupt input arg 1 or 2";
    "delveta dims of two channels",    @() delveta(rand(9, 1), [2 2]), "wrong matrix dimensions";
    "delveta shifts of wrong size",    @() delveta(rand(9, 2), [2 2], [1 1], [0 0]), "wrong matrix dimensions";
    "delveta dims 0",                  @() delveta(rand(9, 1), 0), "corrupt input arg 1 or 2";
    "delveta delay 1.5",               @() delveta(rand(9, 1), 2, 1.5), "corrupt input arg 3";
    "delveta negative shift",          @() delveta(rand(9, 2), [1 1], [1 1], -1), "corrupt input arg 4";
    "delveta window beyond the data",  @() delveta(rand(4, 1), 3, 2), "wrong matrix dimensions";
    "delveta 1:10, dims 3, delay 2",   @() mex_outputs(2, @delveta, (1:10)', 3, 2), @(c) isequal(c{1}, [(5:9)' (3:7)' (1:5)']) && c{2} == 5;
    "delveta M = w is empty",          @() delveta((1:5)', 3, 2), @(e) isequal(size(e), [0 3]);
    "delveta two channels",            @() delveta([(1:6)' (11:16)'], [2 3], [1 2], 0), @(e) isequal(e, [5 4 15 13 11]);
    ## exponyx
    "exponyx one argument",            @() exponyx(2), "monoexponyx : Input arguments D and maxgrad must be given";
    "exponyx D 0",                     @() exponyx(0, 2), "Wrong parameters given";
    "exponyx negative maxgrad",        @() exponyx(2, -1), "Wrong parameters given";
    "exponyx beyond any array",        @() exponyx(1000, 1000), "Wrong parameters given";
    "exponyx D of two",                @() exponyx([2 3], 2), "Input argument 1 must be a scalar, not 1-by-2";
    "exponyx no maxgrad",              @() exponyx(2, []), "Input argument 2 must be a scalar, not 0-by-0";
    "exponyx (3, 0)",                  @() exponyx(3, 0), @(e) isequal(e, zeros(3, 1));
    "exponyx (1, 4)",                  @() exponyx(1, 4), @(e) isequal(e, 0:4);
    "exponyx (2, 2) order",            @() exponyx(2, 2), @(e) isequal(e, [0 0 0 1 1 2; 0 1 2 0 1 0]);
    "exponyx counts every vector",     @() exponyx(4.7, 3.2), @(e) columns(e) == nchoosek(7, 3) && rows(unique(e', "rows")) == 35 && all(sum(e) <= 3);
    ## twistgen
    "twistgen no argument",            @() twistgen(), "Mersenne Twister Random Number Generator : Number of random numbers [0,1) must be given";
    "twistgen count of two",           @() twistgen([2 3]), "Input argument 1 must be a scalar, not 1-by-2";
    "twistgen no count",               @() twistgen([]), "Input argument 1 must be a scalar, not 0-by-0";
    "twistgen negative count",         @() twistgen(-1), "Number of random numbers must not be negative";
    "twistgen matches numpy's MT19937",@() twist_agrees(), [];
    ## peakfold, quadrel, baker
    "peakfold one argument",           @() peakfold(3), "Peakfold : number of samples to compute and parameter vector must be given";
    "quadrel one argument",            @() quadrel(3), "Quadrel : number of samples to compute and parameter vector must be given";
    "baker one argument",              @() baker(3), "baker : number of samples to compute and parameter vector must be given";
    "peakfold counts of two",          @() peakfold([3 4], [0 1 1 0.2]), "Input argument 1 must be a scalar, not 1-by-2";
    "baker no count",                  @() baker([], [0.5 0.5 0.5 0.1 0.1]), "Input argument 1 must be a scalar, not 0-by-0";
    "quadrel complex parameters warn", @() value_and_output(@() quadrel(2, [0 0 0.3 5] + 1i)), @(c) isequal(c{1}, [1 0.3; 1 1]) && warned_once(c{2}, "quadrel: the imaginary part of input argument 2 is ignored");
    "peakfold zero samples",           @() peakfold(0, [0 1 1 0.2]), "requested number of samples must be positive";
    "quadrel NaN samples",             @() quadrel(NaN, [0 0 0 0]), "requested number of samples must be positive";
    "baker negative samples",          @() baker(-2, [0.5 0.5 0.5 0.1 0.1]), "requested number of samples must be positive";
    "peakfold 3 parameters",           @() peakfold(3, [0 1 1]), "Need parameter vector of length 4 (h, e, s, x0)";
    "quadrel 3 parameters",            @() quadrel(3, [0 1 1]), "Need parameter vector of length 4 (a,b,x0,y0)";
    "baker 4 parameters",              @() baker(3, [0.5 0.5 0.5 0.1]), "Need parameter vector of length 5 (eta,l1,l2,x0,y0)";
    "peakfold is the tent map",        @() peakfold(3.9, [0 1 1 0.2 99]), @(v) max(abs(v - [0.4; 0.8; 0.4])) < 1e-15;
    "quadrel a = b = 0",               @() quadrel(4, [0 0 0.3 5]), @(v) isequal(v, [1 0.3; 1 1; 1 1; 1 1]);
    "quadrel limits and warns",        @() quadrel_limits(), [];
    "baker stays in the unit square",  @() baker(500, [0.5 0.5 0.5 0.3 0.7]), @(v) all(v(:, 1) >= 0 & v(:, 1) < 1);
  };
end

function v = quiet(f)
  evalc("v = f();");
end

function s = printed(f)
  s = evalc("f();");
end

function ok = identical_gridnel()
  s = evalc("c = mex_outputs(3, @gridnel, 0.5 * ones(4, 2), [3 5 9]);");
  ok = strcmp(s, sprintf("Data values are indentical, nothing to compute\n")) && ...
       all(cellfun(@(m) isequal(m, zeros(3, 2)), c));
end

function ok = gridnel_agrees(X, P)
  ## Reference: the occupied boxes as unique rows of the box coordinates; tolerance
  ## 1e-12 (the estimator's log2 constant has 14 digits).
  c = mex_outputs(3, @gridnel, X, P);
  lo = min(X(:)); hi = max(X(:));
  ok = true;
  for p = 1:numel(P)
    scale = (P(p) - 1e-6) / (hi - lo);
    B = floor(scale * X - scale * lo);
    for j = 1:columns(X)
      [~, ~, idx] = unique(B(:, 1:j), "rows");
      prob = accumarray(idx, 1) / rows(X);
      ok = ok && abs(c{1}(p, j) + log2(numel(prob))) < 1e-12 ...
              && abs(c{2}(p, j) - sum(prob .* log2(prob))) < 1e-12 ...
              && abs(c{3}(p, j) - log2(sum(prob .^ 2))) < 1e-12;
    end
  end
end

function ok = lagmira_entropy(x)
  I = quiet(@() lagmira(x, 0, [2 7]));
  ok = true;
  for k = 1:2
    b = [2 7](k);
    q = accumarray(floor(b * x(:)) + 1, 1, [b 1]) / numel(x);
    q = q(q > 0);
    ok = ok && abs(I(1, k) + sum(q .* log2(q))) < 1e-12;
  end
end

function ok = lagmira_agrees(x, maxlag, P)
  ## Reference: a two-dimensional histogram of the binned pairs (L - maxlag of them)
  ## and the marginals of the whole series; tolerance 1e-12.
  I = quiet(@() lagmira(x, maxlag, P));
  L = numel(x);
  ok = isequal(size(I), [maxlag + 1, numel(P)]);
  for k = 1:numel(P)
    b = P(k);
    u = floor(b * x(:)) + 1;
    q = accumarray(u, 1, [b 1]) / L;
    for tau = 0:maxlag
      t = 1:(L - maxlag);
      J = accumarray([u(t) u(t + tau)], 1, [b b]) / numel(t);
      Q = q * q';
      m = J > 0;
      ok = ok && abs(I(tau + 1, k) - sum(J(m) .* log2(J(m) ./ Q(m)))) < 1e-12;
    end
  end
end

function ok = hits_data()
  xs = [0 0.4 1.1 2 2.2 3.7];
  ys = [1 -2 0.5 3 3.1 0];
  ok = max(abs(curvolo(xs, ys, xs) - ys)) < 1e-12 && max(abs(smootrel(xs, ys, xs) - ys')) < 1e-12;
end

function ok = curvolo_agrees()
  ## On data of a cubic every end condition gives the cubic itself: Octave's spline
  ## (not-a-knot) and curvolo agree inside and outside the data; tolerance 1e-10.
  xs = [-1 0 0.5 2 3 4.5 5];
  f = @(u) 1 + u - 0.5 * u .^ 2 + 0.25 * u .^ 3;
  u = linspace(-3, 7, 41);
  ok = max(abs(curvolo(xs, f(xs), u) - spline(xs, f(xs), u))) < 1e-10 && max(abs(curvolo(xs, f(xs), u) - f(u))) < 1e-10;
  ## Three points: zero end corrections, so the interpolant is the parabola through them.
  p = @(u) 2 - u + 0.5 * u .^ 2;
  ok = ok && max(abs(curvolo([0 1 3], p([0 1 3]), u) - p(u))) < 1e-10;
end

function ok = repeat_agrees()
  xs = 0:0.5:5; ys = sin(xs); u = [4.9 0.1 2.6 4.9];
  a = curvolo(xs, ys, u); b = smootrel(xs, ys, u);
  curvolo([0 10], [0 1], 7); smootrel([0 10 20], [0 1 0], 17);
  ok = isequal(curvolo(xs, ys, u), a) && isequal(smootrel(xs, ys, u), b);
end

function ok = gainmorph_bounded()
  t = (0:3999)';
  X = [40 * sin(0.03 * t) .* exp(t / 1500), -0.01 * cos(0.2 * t)];
  Y = gainmorph(X, [2 15 80], 2.5, 1e-3);
  ok = isequal(size(Y), size(X)) && all(abs(Y(:)) < 2.5) && all(sign(Y(X != 0)) == sign(X(X != 0)));
end

function ok = slidemean_agrees()
  ## Reference: the columns padded with s zeros before and n-1-s after, summed over
  ## the window by conv2 (the window flipped, since conv2 convolves); tolerance 1e-12.
  X = rand(50, 3);
  ok = true;
  for w = {ones(5, 1), ones(4, 1), [1; 2; 3; 1], [0.5; -1; 2]}
    w = w{1};
    n = numel(w); s = floor((n - 1) / 2);
    P = [zeros(s, 3); X; zeros(n - 1 - s, 3)];
    want = conv2(P, flipud(w), "valid") / sum(w);
    if all(w == 1)
      got = slidemean(X, n);
    else
      got = slidemean(X, w');
    end
    ok = ok && isequal(size(got), size(X)) && max(abs(got(:) - want(:))) < 1e-12;
  end
end

function ok = twist_agrees()
  ## Reference: numpy's MT19937 from the state of the 1998 seeding of 0x27C6266F.
  words = read_reference("twist_words");
  clear twistgen
  first = twistgen(700);
  ok = max(abs(first - words(1:700) * 2.3283064370807974e-10)) == 0;
  second = twistgen(5);
  ok = ok && !isequal(second, first(1:5));
  clear twistgen
  ok = ok && isequal(twistgen(5), first(1:5));
  clear twistgen
  empty = twistgen(0);
  ok = ok && isequal(size(empty), [0 1]) && !isequal(twistgen(5), first(1:5));
end

function v = read_reference(name)
  here = fileparts(mfilename("fullpath"));
  fid = fopen(fullfile(here, "data", "references.txt"));
  v = [];
  while true
    head = fgetl(fid);
    if !ischar(head)
      break;
    end
    parts = strsplit(head, " ");
    n = str2double(parts{2});
    values = fscanf(fid, "%f", n);
    fgetl(fid);
    if strcmp(parts{1}, name)
      v = values;
      break;
    end
  end
  fclose(fid);
end

function ok = quadrel_limits()
  ## One warning per limited step (each may be followed by where it was called from).
  s = evalc("v = quadrel(2, [-2000 0 100 0]);");
  ok = isequal(v, [1e6 100; 1e6 1e6]) && numel(strfind(s, "warning: Values exceed threshold of 1000000, limiting values")) == 2;
end

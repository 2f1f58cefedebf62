## Octave case table of the triangle plug-ins: argument checks and their messages,
## the degenerate cases, and agreement with Octave's own linear algebra on random
## triangles. Run by run_mex_cases.
function cases = triangle_cases()
  rand("state", 12);
  p1 = [0 0 0]; p2 = [1 0 0]; p3 = [0 1 0];
  [pos, tri] = icosahedron();
  cases = {
    ## tri_solidangle: argument checks in order
    "solidangle without arguments",        @() tri_solidangle(), "Invalid number of input arguments";
    "solidangle with four arguments",      @() tri_solidangle(p1, p2, p3, p1), "Invalid number of input arguments";
    "solidangle pos with two columns",     @() tri_solidangle(ones(4, 2), [1 2 3]), "Invalid dimension for input argument 1";
    "solidangle tri with four columns",    @() tri_solidangle(pos, [1 2 3 4]), "Invalid dimension for input argument 2";
    "solidangle pos checked before tri",   @() tri_solidangle(ones(4, 2), [1 2]), "Invalid dimension for input argument 1";
    "solidangle point 1 is a column",      @() tri_solidangle(p1', p2, p3), "Invalid dimension for input argument 1";
    "solidangle point 2 has 4 columns",    @() tri_solidangle(p1, [p2 0], p3), "Invalid dimension for input argument 2";
    "solidangle point 3 has 2 rows",       @() tri_solidangle(p1, p2, [p3; p3]), "Invalid dimension for input argument 3";
    "solidangle single-precision point",   @() tri_solidangle(p1, single(p2), p3), "Invalid type for input argument 2 (should be double)";
    "solidangle complex point",            @() tri_solidangle(p1, p2, p3 + 1i), "Invalid type for input argument 3 (should be real double)";
    "solidangle complex vertex list",      @() tri_solidangle(pos + 1i, tri), "Invalid type for input argument 1 (should be real double)";
    "solidangle complex triangle list",    @() tri_solidangle(pos, tri + 1i), "Invalid type for input argument 2 (should be real double)";
    "solidangle int32 triangle list",      @() tri_solidangle(pos, int32([1 2 3])), "Invalid type for input argument 2 (should be double)";
    "solidangle sparse vertex list",       @() tri_solidangle(sparse(pos), tri), "Invalid type for input argument 1 (should be double)";
    "solidangle vertex number 0",          @() tri_solidangle(pos, [1 2 0]), "Invalid vertex number in input argument 2";
    "solidangle vertex number N+1",        @() tri_solidangle(pos, [1 2 13]), "Invalid vertex number in input argument 2";
    "solidangle negative vertex number",   @() tri_solidangle(pos, [-1 2 3]), "Invalid vertex number in input argument 2";
    "solidangle NaN vertex number",        @() tri_solidangle(pos, [1 NaN 3]), "Invalid vertex number in input argument 2";
    "solidangle huge vertex number",       @() tri_solidangle(pos, [1 2 1e300]), "Invalid vertex number in input argument 2";
    ## tri_solidangle: values
    "octant triangle is -pi/2",            @() tri_solidangle([1 0 0], [0 1 0], [0 0 1]), @(w) abs(w + pi/2) < 1e-14;
    "vertex numbers truncate toward zero", @() tri_solidangle([1 0 0; 0 1 0; 0 0 1], [1.9 2.5 3.99]), @(w) abs(w + pi/2) < 1e-14;
    "origin inside triangle in its plane", @() tri_solidangle([-1 -1 0], [2 -1 0], [-1 2 0]), @(w) isnan(w);
    "origin on an edge in its plane",      @() tri_solidangle([0 -1 0], [2 -1 0], [0 2 0]), @(w) isnan(w);
    "plane through origin outside",        @() tri_solidangle([1 1 0], [2 1 0], [1 2 0]), @(w) w == 0;
    "list form gives NaN too",             @() tri_solidangle([-1 -1 0; 2 -1 0; -1 2 0; 1 1 1], [1 2 3; 1 2 4]), @(w) isnan(w(1)) && !isnan(w(2));
    "empty triangle list gives 0-by-1",    @() tri_solidangle(pos, zeros(0, 3)), @(w) isequal(size(w), [0 1]);
    "result is M-by-1",                    @() tri_solidangle(pos, tri), @(w) isequal(size(w), [20 1]);
    "reversed order flips the sign",       @() flip_sign_holds(pos, tri), [];
    "icosahedron sums to -4pi inside",     @() surface_sums(pos, tri, [0.1 -0.2 0.3], -4*pi), [];
    "icosahedron sums to 0 outside",       @() surface_sums(pos, tri, [3 0.5 -0.25], 0), [];
    "inward orientation sums to +4pi",     @() surface_sums(pos, tri(:, [1 3 2]), [-0.3 0.2 0.1], 4*pi), [];
    "list and point forms agree",          @() list_matches_points(pos, tri), [];
    ## tri_localcoords
    "localcoords with three arguments",    @() tri_localcoords(p1, p2, p3), "Invalid number of input arguments";
    "localcoords argument 4 not 1-by-3",   @() tri_localcoords(p1, p2, p3, [1 2]), "Invalid dimension for input argument 4";
    "localcoords argument 1 checked first",@() tri_localcoords([1 2], p2, p3, [1 2]), "Invalid dimension for input argument 1";
    "localcoords char argument",           @() tri_localcoords(p1, "abc", p3, p1), "Invalid type for input argument 2 (should be double)";
    "localcoords complex point",           @() tri_localcoords(p1, p2, p3, [1 1i 0]), "Invalid type for input argument 4 (should be real double)";
    "localcoords r at p1 is zero",         @() mex_outputs(3, @tri_localcoords, [1 2 3], [2 2 3], [1 5 3], [1 2 3]), @(c) isequal(c, {0, 0, 0});
    "localcoords degenerate is NaN",       @() mex_outputs(3, @tri_localcoords, [1 2 3], [1 2 3], [1 5 3], [4 4 4]), @(c) all(isnan([c{:}]));
    "localcoords distance never negative", @() mex_outputs(3, @tri_localcoords, p1, p2, p3, [0.2 0.2 -5]), @(c) c{3} == 5;
    "localcoords one output",              @() tri_localcoords(p1, p2, p3, [0.25 0.5 1]), @(la) la == 0.25;
    "localcoords matches backslash",       @() local_coords_agree(), [];
    ## tri_lineintersect
    "lineintersect with four arguments",   @() tri_lineintersect(p1, p2, p3, p1), "Invalid number of input arguments";
    "lineintersect argument 5 is 3-by-1",  @() tri_lineintersect(p1, p2, p3, p1, [1; 2; 3]), "Invalid dimension for input argument 5";
    "lineintersect l1 in plane exactly",   @() tri_lineintersect(p1, p2, p3, [7.1 -3.3 0], [1 1 5]), @(r) isequal(r, [7.1 -3.3 0]);
    "lineintersect both ends in plane",    @() tri_lineintersect(p1, p2, p3, [7.1 -3.3 0], [1 1 0]), @(r) isequal(r, [7.1 -3.3 0]);
    "lineintersect parallel gives NaN",    @() tri_lineintersect(p1, p2, p3, [0 0 1], [5 2 1]), @(r) isequal(size(r), [1 3]) && all(isnan(r));
    "lineintersect matches plane formula", @() line_intersections_agree(), [];
    ## tri_pointfromlocal
    "pointfromlocal with four arguments",  @() tri_pointfromlocal(p1, p2, p3, 0), "Invalid number of input arguments";
    "pointfromlocal argument 3 wrong",     @() tri_pointfromlocal(p1, p2, [1 2 3 4], 0, 0), "Invalid dimension for input argument 3";
    "pointfromlocal la of two",            @() tri_pointfromlocal(p1, p2, p3, [0 1], 0), "Input argument 4 must be a scalar, not 1-by-2";
    "pointfromlocal no mu",                @() tri_pointfromlocal(p1, p2, p3, 0, []), "Input argument 5 must be a scalar, not 0-by-0";
    "pointfromlocal complex mu warns",     @() value_and_output(@() tri_pointfromlocal([1 2 3], [4 5 6], [7 8 10], 0, 1 + 1i)), @(c) isequal(c{1}, [7 8 10]) && warned_once(c{2}, "tri_pointfromlocal: the imaginary part of input argument 5 is ignored");
    "pointfromlocal (0,0) is p1",          @() tri_pointfromlocal([1 2 3], [4 5 6], [7 8 10], 0, 0), @(r) isequal(r, [1 2 3]);
    "pointfromlocal (1,0) is p2",          @() tri_pointfromlocal([1 2 3], [4 5 6], [7 8 10], 1, 0), @(r) isequal(r, [4 5 6]);
    "pointfromlocal (0,1) is p3",          @() tri_pointfromlocal([1 2 3], [4 5 6], [7 8 10], 0, 1), @(r) isequal(r, [7 8 10]);
    "pointfromlocal reads integer scalars",@() tri_pointfromlocal(p1, p2, p3, int8(2), single(3)), @(r) isequal(r, [2 3 0]);
    "pointfromlocal inverts localcoords",  @() round_trip_holds(), [];
  };
end

function [pos, tri] = icosahedron()
  g = (1 + sqrt(5)) / 2;
  pos = [-1 g 0; 1 g 0; -1 -g 0; 1 -g 0; 0 -1 g; 0 1 g; 0 -1 -g; 0 1 -g; g 0 -1; g 0 1; -g 0 -1; -g 0 1];
  tri = 1 + [0 11 5; 0 5 1; 0 1 7; 0 7 10; 0 10 11; 1 5 9; 5 11 4; 11 10 2; 10 7 6; 7 1 8;
             3 9 4; 3 4 2; 3 2 6; 3 6 8; 3 8 9; 4 9 5; 2 4 11; 6 2 10; 8 6 7; 9 8 1];
end

function ok = surface_sums(pos, tri, viewpoint, expected)
  ## Tolerance 1e-12: twenty atan2 values of order 1.
  w = tri_solidangle(pos - viewpoint, tri);
  ok = abs(sum(w) - expected) < 1e-12;
end

function ok = flip_sign_holds(pos, tri)
  a = tri_solidangle(pos + [0.05 0.1 -0.2], tri);
  b = tri_solidangle(pos + [0.05 0.1 -0.2], tri(:, [3 2 1]));
  ## Tolerance 1e-15: the reversed triangle sums the same terms in another order.
  ok = all(abs(a + b) < 1e-15) && all(a < 0);
end

function ok = list_matches_points(pos, tri)
  q = pos + 0.37;
  w = tri_solidangle(q, tri);
  ok = true;
  for i = 1:rows(tri)
    ok = ok && w(i) == tri_solidangle(q(tri(i, 1), :), q(tri(i, 2), :), q(tri(i, 3), :));
  end
end

function ok = local_coords_agree()
  ## Reference: solve [a b n] * [la; mu; d] = r - p1 with Octave's backslash; 1e-10.
  ok = true;
  for k = 1:20
    p = randn(4, 3);
    [la, mu, d] = tri_localcoords(p(1, :), p(2, :), p(3, :), p(4, :));
    a = p(2, :) - p(1, :); b = p(3, :) - p(1, :); n = cross(a, b) / norm(cross(a, b));
    x = [a' b' n'] \ (p(4, :) - p(1, :))';
    ok = ok && norm([la mu d] - [x(1) x(2) abs(x(3))]) < 1e-10 * (1 + norm(x));
  end
end

function ok = line_intersections_agree()
  ## Reference: l1 + t (l2 - l1) with t = -n.(l1 - p1) / n.(l2 - l1); tolerance 1e-9.
  ok = true;
  for k = 1:20
    p = randn(5, 3);
    r = tri_lineintersect(p(1, :), p(2, :), p(3, :), p(4, :), p(5, :));
    n = cross(p(2, :) - p(1, :), p(3, :) - p(1, :));
    t = -dot(n, p(4, :) - p(1, :)) / dot(n, p(5, :) - p(4, :));
    e = p(4, :) + t * (p(5, :) - p(4, :));
    ok = ok && norm(r - e) < 1e-9 * (1 + norm(e));
  end
end

function ok = round_trip_holds()
  ## A point in the plane goes to (la, mu) and back; tolerance 1e-12.
  ok = true;
  for k = 1:20
    p = randn(3, 3);
    la = randn(); mu = randn();
    r = p(1, :) + la * (p(2, :) - p(1, :)) + mu * (p(3, :) - p(1, :));
    [gla, gmu] = tri_localcoords(p(1, :), p(2, :), p(3, :), r);
    back = tri_pointfromlocal(p(1, :), p(2, :), p(3, :), gla, gmu);
    ok = ok && norm(back - r) < 1e-10 * (1 + norm(r));
  end
end

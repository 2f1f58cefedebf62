## Octave case table of the runtime plug-ins whose names shadow Octave's own (reset,
## time, rename); run in a process of their own. Run by run_mex_cases.
function cases = runtime_shadowing_cases()
  cases = {
    "reset with a result",             @() mex_outputs(1, @reset, 1), "Invalid number of output arguments";
    "reset no argument",               @() reset(), "Invalid number of input arguments";
    "reset char",                      @() reset("a"), "Invalid type of input arguments (should be double)";
    "reset complex",                   @() reset([1+2i 3]), "Invalid type of input arguments (should be real double)";
    "reset range",                     @() reset(1:3), "Invalid input argument (kept as a range or special matrix, it cannot be changed in place)";
    "reset in place",                  @() reset_in_place(), [];
    "time is whole seconds now",       @() time(), @(t) isa(t, "double") && t == fix(t) && abs(t - builtin("time")) < 5;
    "time ignores arguments",          @() time(1, 2), @(t) abs(t - builtin("time")) < 5;
    "rename one argument",             @() rename("a"), "incorrect number of input arguments";
    "rename numeric first",            @() rename(1, "b"), "invalid input argument #1";
    "rename numeric second",           @() rename("a", 2), "invalid input argument #2";
    "rename moves a file",             @() rename_file(), [];
  };
end

function ok = reset_in_place()
  a = [5 6];
  shared = a;
  reset(a);
  ok = isequal(a, [0 6]) && isequal(shared, [0 6]);
end

function ok = rename_file()
  d = tempname();
  mkdir(d);
  from = fullfile(d, "a.txt"); to = fullfile(d, "b.txt");
  f = fopen(from, "w"); fputs(f, "x"); fclose(f);
  ok = rename(from, to) == 0 && !exist(from, "file") && exist(to, "file") == 2 ...
       && rename(from, to) == -1;
  delete(to);
  rmdir(d);
end

## Octave case table of the runtime and file plug-ins (those that shadow no Octave
## function): argument checks and their messages, in-place changes, the byte stream's
## round trip for every class and its refusals, and the file plug-ins in a temporary
## folder. Run by run_mex_cases.
function cases = runtime_cases()
  cases = {
    ## increment and fullclone
    "increment with a result",         @() mex_outputs(1, @increment, 1), "Invalid number of output arguments";
    "increment no argument",           @() increment(), "Invalid number of input arguments";
    "increment two arguments",         @() increment(1, 2), "Invalid number of input arguments";
    "increment int32",                 @() increment(int32(1)), "Invalid type of input arguments (should be double)";
    "increment sparse",                @() increment(speye(2)), "Invalid type of input arguments (should be double)";
    "increment complex",               @() increment([1+2i 3]), "Invalid type of input arguments (should be real double)";
    "increment range",                 @() increment(1:3), "Invalid input argument (kept as a range or special matrix, it cannot be changed in place)";
    "increment diagonal matrix",       @() increment(eye(2)), "Invalid input argument (kept as a range or special matrix, it cannot be changed in place)";
    "increment scalar in place",       @() increment_scalar_in_place(), [];
    "increment in place",              @() increment_in_place(), [];
    "increment empty array",           @() increment_empty(), [];
    "fullclone two results",           @() mex_outputs(2, @fullclone, 1), "Invalid number of output arguments";
    "fullclone no argument",           @() fullclone(), "Invalid number of input arguments";
    "fullclone deep copy",             @() fullclone(struct("a", {{1, "x"}}, "b", int8(3))), @(c) isequal(c, struct("a", {{1, "x"}}, "b", int8(3)));
    ## bytewrap and byteunwrap
    "byte stream round trip of every class", @() round_trips(), [];
    "bytewrap gives a uint8 row",      @() bytewrap([1 2]), @(s) isa(s, "uint8") && rows(s) == 1;
    "bytewrap without a result",       @() mex_outputs(0, @bytewrap, 1), @(c) isempty(c);
    "bytewrap function handle",        @() mex_outputs(1, @bytewrap, @sin), "Arrays of this class have no byte stream";
    "bytewrap cell with a handle",     @() mex_outputs(1, @bytewrap, {1, @sin}), "Arrays of this class have no byte stream";
    "byteunwrap double input",         @() mex_outputs(1, @byteunwrap, double(bytewrap(1))), "Input must be a byte stream (uint8)";
    "byteunwrap foreign bytes",        @() mex_outputs(1, @byteunwrap, uint8([1 2 3 4 5 6])), "Malformed byte stream: not a byte stream of this format";
    "byteunwrap cut stream",           @() mex_outputs(1, @byteunwrap, cut(bytewrap(magic(3)), 1)), "Malformed byte stream: the stream ends early";
    "byteunwrap trailing byte",        @() mex_outputs(1, @byteunwrap, [bytewrap(magic(3)) uint8(0)]), "Malformed byte stream: bytes after the value";
    "byteunwrap every cut refused",    @() every_cut_refused(), [];
    ## pidquery
    "pidquery is getpid",              @() pidquery(), @(p) isa(p, "uint32") && p == getpid();
    ## pullshort and read_int24
    "pullshort two arguments",         @() pullshort("x", 0), "Invalid number of input arguments";
    "read_int24 offset of two",        @() read_int24("x", [0 1], 1), "Invalid dimension for input argument 2";
    "pullshort count of none",         @() pullshort("x", 0, []), "Invalid dimension for input argument 3";
    "pullshort numeric name",          @() pullshort(65, 0, 1), "Invalid type for input argument 1 (should be a file name)";
    "pullshort negative offset",       @() pullshort("x", -2, 1), "Invalid value for input argument 2";
    "read_int24 NaN count",            @() read_int24("x", 0, NaN), "Invalid value for input argument 3";
    "sample files",                    @() sample_files(), [];
    ## textnum
    "textnum no argument",             @() textnum(), "filename must be given";
    "textnum numeric name",            @() textnum(3), "filename must be given";
    "text files",                      @() text_files(), [];
    ## dropfile and canopen
    "dropfile with a result",          @() mex_outputs(1, @dropfile, "x"), "Too many output arguments.";
    "dropfile and canopen",            @() file_operations(), [];
    "canopen no argument",             @() canopen(), "One input only required.";
    "canopen two arguments",           @() canopen("a", "b"), "One input only required.";
    "canopen numeric",                 @() canopen(3), "Input must be a string.";
    "canopen char matrix",             @() canopen(["ab"; "cd"]), "Input must be a string.";
  };
end

function s = cut(s, n)
  s = s(1:end - n);
end

function ok = increment_in_place()
  ## The change is made in the storage Octave passes in: a copy that shares it sees it
  ## too, a deep copy made before does not.
  a = [1 2 3];
  shared = a;
  deep = fullclone(a);
  increment(a);
  increment(a);
  ok = isequal(a, [3 2 3]) && isequal(shared, [3 2 3]) && isequal(deep, [1 2 3]);
end

function ok = increment_scalar_in_place()
  a = 5;
  increment(a);
  ok = a == 6;
end

function ok = increment_empty()
  a = zeros(0, 3);
  increment(a);
  ok = isequal(a, zeros(0, 3));
end

function ok = round_trips()
  values = {pi, -0, NaN, [1 2; 3 4], rand(2, 3, 2), single([1.5 -2]), int8([-128 127]), uint8(255), ...
            int16(-32768), uint16(65535), int32(-2^31), uint32(2^32 - 1), int64(-2^63), ...
            intmax("uint64"), [1+2i 3-4i], single(1i), ...
            "text", ["ab"; "cd"], "", true(2, 2), logical([]), zeros(0, 3), ones(2, 0, 4), ...
            sparse([1 0; 0 2]), sparse(3, 4), sparse([0 1i; 2 0]), sparse(logical([0 1; 1 0])), ...
            {}, {1, "a"; {int8(2)}, {}}, struct(), struct("a", {1, "x"}, "b", {{}, sparse(1)}), ...
            struct("a", {}), repmat(struct("n", 1), 2, 3)};
  ok = true;
  for k = 1:numel(values)
    v = values{k};
    back = byteunwrap(bytewrap(v));
    same = isequaln(back, v) && strcmp(class(back), class(v)) && isequal(size(back), size(v)) ...
           && iscomplex(back) == iscomplex(v) && issparse(back) == issparse(v);
    if !same
      printf("round trip %d failed\n", k);
    end
    ok = ok && same;
  end
end

function ok = every_cut_refused()
  s = bytewrap({1, "ab", struct("x", int8(1))});
  ok = true;
  for n = 0:numel(s) - 1
    try
      x = byteunwrap(s(1:n));
      ok = false;
    catch err
      ok = ok && strncmp(err.message, "byteunwrap: Malformed byte stream", 33);
    end
  end
end

function d = temp_folder()
  d = tempname();
  mkdir(d);
end

function write_bytes(name, bytes)
  f = fopen(name, "w");
  fwrite(f, bytes, "uint8");
  fclose(f);
end

function ok = sample_files()
  d = temp_folder();
  name = fullfile(d, "s.bin");
  write_bytes(name, [255 255 127 0 0 128 255 255 255]);
  ok = isequal(read_int24(name, 0, 3), [8388607 -8388608 -1]) ...
       && isequal(pullshort(name, 4, 1), -32768) ...
       && isequal(pullshort(name, 2.9, 2), [127 -32768]) ...
       && isequal(size(pullshort(name, 0, 0)), [1 0]) && isequal(size(read_int24(name, 9, 0)), [1 0]);
  ## A complex offset or count is read by its real part, with a warning.
  t = evalc("v = pullshort(name, complex(4, 1), 1);");
  ok = ok && isequal(v, -32768) && warned_once(t, "pullshort: the imaginary part of input argument 2 is ignored");
  missing = fullfile(d, "none.bin");
  ok = ok && strcmp(evalc("pullshort(missing, 0, 1);"), sprintf("error opening file: %s\n", missing)) ...
          && strcmp(evalc("read_int24(name, 0, 4);"), sprintf("error reading from %s\n", name)) ...
          && strcmp(evalc("pullshort(name, 0, 1e15);"), sprintf("error reading from %s\n", name)) ...
          && strcmp(evalc("pullshort(name, 100, 0);"), sprintf("error reading from %s\n", name));
  confirm_recursive_rmdir(false, "local");
  rmdir(d, "s");
end

function ok = text_files()
  d = temp_folder();
  numbers = fullfile(d, "n.txt");
  write_bytes(numbers, double(sprintf("# 9 9\n1, 2;3\n4 5\n")));
  comments = fullfile(d, "c.txt");
  write_bytes(comments, double(sprintf("# only\n#comments\n")));
  long = fullfile(d, "l.txt");
  write_bytes(long, double([sprintf("%d ", 1:20000) "\n7"]));
  missing = fullfile(d, "none.txt");
  ok = isequal(textnum(numbers), [1; 2; 3; 4; 5]) && isequal(textnum(long), [(1:20000)'; 7]);
  ok = ok && isempty(mex_outputs(0, @textnum, comments));
  try
    x = textnum(comments);
    ok = false;   # no result is given
  catch
  end
  raised = false;
  try
    evalc("textnum(missing);");
  catch
    raised = true;    # the missing file ends the call with an error
  end
  ok = ok && raised;
  out = evalc("try, textnum(missing); catch, end");
  ok = ok && strcmp(out, sprintf("Error opening argument list file %s \n", missing));
  confirm_recursive_rmdir(false, "local");
  rmdir(d, "s");
end

function ok = file_operations()
  d = temp_folder();
  a = fullfile(d, "a.txt"); b = fullfile(d, "b.txt"); c = fullfile(d, "c.txt");
  for f = {a, b, c}
    write_bytes(f{1}, 65);
  end
  sub = fullfile(d, "sub");
  mkdir(sub);
  ok = canopen(a) && !canopen(fullfile(d, "none.txt")) && islogical(canopen(a));
  ab = [a " b.txt"];
  write_bytes(ab, 65);
  dropfile(ab);                          # a blank inside names the file "a.txt b.txt" only
  ok = ok && !exist(ab, "file") && exist(a, "file") == 2 && exist(b, "file") == 2;
  dropfile([a "   "]);                   # trailing blanks are padding
  ok = ok && !exist(a, "file") && exist(b, "file") == 2;
  dropfile(fullfile(d, "none.txt"), sub); # a missing file is no error; a folder stays
  ok = ok && exist(sub, "dir") == 7;
  try
    dropfile(c, 3);
    ok = false;
  catch err
    ok = ok && strcmp(err.message, "dropfile: Filename should be a string.") && !exist(c, "file");
  end
  try
    dropfile([b; b]);                    # a char matrix is no name
    ok = false;
  catch err
    ok = ok && strcmp(err.message, "dropfile: Filename should be a string.") && exist(b, "file") == 2;
  end
  try
    dropfile([b char(0) "x"]);           # nor is a text with a NUL in it
    ok = false;
  catch
    ok = ok && exist(b, "file") == 2;
  end
  confirm_recursive_rmdir(false, "local");
  rmdir(d, "s");
end

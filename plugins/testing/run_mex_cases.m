## Runs one table of MEX plug-in cases in this Octave process and reports
## "N passed, N failed"; exits with status 1 when a case fails.
## A table is a function returning an N-by-3 cell: {description, thunk, check}.
##   check is a char row: the call must fail with that message (Octave's
##     "function: " prefix removed);
##   check is a function handle: it receives the thunk's value and must return true;
##   check is []: the thunk itself must return true.
## Uses no min/max, so the table may shadow them with plug-ins of those names.
function run_mex_cases(table_name)
  cases = feval(table_name);
  passed = 0;
  failed = 0;
  for i = 1:rows(cases)
    [ok, why] = run_one(cases{i, 2}, cases{i, 3});
    if ok
      passed += 1;
    else
      failed += 1;
      printf("FAILED: %s: %s\n", cases{i, 1}, why);
    end
  end
  printf("%s: %d passed, %d failed\n", table_name, passed, failed);
  if failed > 0
    exit(1);
  end
end

function [ok, why] = run_one(thunk, check)
  ok = false;
  why = "";
  if ischar(check)
    try
      thunk();
      why = sprintf("no error, expected \"%s\"", check);
    catch err
      msg = regexprep(err.message, '^[A-Za-z_0-9]+: ', '', 'once');
      ok = strcmp(msg, check);
      if !ok
        why = sprintf("error \"%s\", expected \"%s\"", err.message, check);
      end
    end
    return;
  end
  try
    value = thunk();
    if isempty(check)
      result = value;
    else
      result = check(value);
    end
    ok = islogical(result) && isscalar(result) && result;
    if !ok
      why = "check did not hold";
    end
  catch err
    why = sprintf("unexpected error \"%s\"", err.message);
  end
end

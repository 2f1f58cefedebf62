## Calls f() and returns {value, text}: its value and everything it printed, warnings
## included, so that a case can check a plug-in's warning and the value beside it.
function out = value_and_output(f)
  value = [];
  text = evalc("value = f();");
  out = {value, text};
end

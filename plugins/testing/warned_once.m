## True when the text printed by a call (value_and_output) holds the warning message
## exactly once ("warning: " and the message; where it was called from may follow).
function ok = warned_once(text, message)
  ok = numel(strfind(text, ["warning: " message "\n"])) == 1;
end

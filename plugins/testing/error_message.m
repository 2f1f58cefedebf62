## The whole message of the error that f() raises, the host's prefix included (the cases
## with a message check compare it without that prefix); "" when f() raises none.
function message = error_message(f)
  message = "";
  try
    f();
  catch err
    message = err.message;
  end
end

## Calls f(varargin{:}) asking for n results and returns them as a 1-by-n cell,
## so that a case can check plug-ins whose behaviour depends on nargout.
function out = mex_outputs(n, f, varargin)
  out = cell(1, n);
  [out{:}] = f(varargin{:});
end

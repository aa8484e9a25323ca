function out = gw_call(fname, A, nout)
% out = gw_call(fname, A, nout): calls module fname with inputs A{:} and nout outputs.
  out = cell(1, nout);
  if nout == 0
    feval(fname, A{:});
  else
    [out{:}] = feval(fname, A{:});
  end
end

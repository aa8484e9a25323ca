function problem = gw_error_of(fname, A, nout, text, id, label)
% problem = gw_error_of(fname, A, nout, text, id, label): '' when calling fname with inputs A
% and nout outputs raises exactly the host error "<fname>: <text>" with identifier id;
% otherwise a line naming the case and what happened instead.
  problem = '';
  try
    gw_call(fname, A, nout);
  catch err
    expected = [fname ': ' text];
    if ~strcmp(err.message, expected)
      problem = sprintf('%s: message "%s", expected "%s"', label, err.message, expected);
    elseif ~strcmp(err.identifier, id)
      problem = sprintf('%s: identifier "%s", expected "%s"', label, err.identifier, id);
    end
    return;
  end
  problem = sprintf('%s: no error, expected "%s"', label, text);
end

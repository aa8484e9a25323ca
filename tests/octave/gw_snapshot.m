function S = gw_snapshot(A)
% S = gw_snapshot(A): a copy of the bytes and the shape of every input in A, to show later
% that a call did not write into them.
  S = cellfun(@(x) {size(x), typecast(x(:)', 'uint8')}, A, 'UniformOutput', false);
end

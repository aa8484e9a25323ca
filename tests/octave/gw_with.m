function A = gw_with(A, mods)
% A = gw_with(A, {i1, v1, i2, v2, ...}): the input list A with input i1 replaced by v1, ...
  for k = 1:2:numel(mods)
    A{mods{k}} = mods{k + 1};
  end
end

function qs_py_write_arrays(file, arrays)
% QS_PY_WRITE_ARRAYS  A cell array of numeric arrays in the layout of qs_py_read_arrays.
fid = fopen(file, 'w');
fwrite(fid, numel(arrays), 'double');
for i = 1:numel(arrays)
  a = arrays{i};
  fwrite(fid, ndims(a), 'double');
  fwrite(fid, size(a), 'double');
  fwrite(fid, a(:), 'double');
end
fclose(fid);
end

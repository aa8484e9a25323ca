function arrays = qs_py_read_arrays(file)
% QS_PY_READ_ARRAYS  Arrays written by the Python tests: doubles, the number of arrays, then per
%   array its number of dimensions, its dimensions and its values in column-major order.
fid = fopen(file, 'r');
n = fread(fid, 1, 'double');
arrays = cell(1, n);
for i = 1:n
  nd = fread(fid, 1, 'double');
  dims = fread(fid, nd, 'double')';
  arrays{i} = reshape(fread(fid, prod(dims), 'double'), [dims, 1, 1](1:max(2, nd)));
end
fclose(fid);
end

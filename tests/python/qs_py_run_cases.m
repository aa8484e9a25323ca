function qs_py_run_cases(folder, ncases)
% QS_PY_RUN_CASES  Calls of the Octave modules for the Python tests.
%
%   qs_py_run_cases(folder, ncases) reads case_k.txt (module name) and case_k.bin (its inputs)
%   for k = 1..ncases, calls the module with all its outputs (quadstats_warp_mex: 2 with 5
%   inputs, 5 with 10) and writes out_k.bin (the outputs) or err_k.txt (error identifier and
%   message). Before each call it writes the line
%   "@@case k" on standard output, so that the module's console lines can be told apart.
%   Binary files hold doubles: the number of arrays, then per array its number of
%   dimensions, its dimensions and its values in column-major order.
for k = 1:ncases
  module = strtrim(fileread(sprintf('%s/case_%d.txt', folder, k)));
  inputs = qs_py_read_arrays(sprintf('%s/case_%d.bin', folder, k));
  if strcmp(module, 'quadstats_warp_mex')
    nout = 2 + 3 * (numel(inputs) == 10);
  elseif strncmp(module, 'quadstats0', 10)
    nout = 10;
  else
    nout = 14;
  end
  printf('@@case %d\n', k);
  fflush(stdout);
  outputs = cell(1, nout);
  try
    [outputs{:}] = feval(module, inputs{:});
    qs_py_write_arrays(sprintf('%s/out_%d.bin', folder, k), outputs);
  catch err
    fid = fopen(sprintf('%s/err_%d.txt', folder, k), 'w');
    fprintf(fid, '%s\n%s', err.identifier, err.message);
    fclose(fid);
  end
  fflush(stdout);
end
printf('@@end\n');
fflush(stdout);
end

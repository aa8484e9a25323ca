function [lines, status] = gw_child_lines(fn, change)
% [lines, status] = gw_child_lines(fn, change): the lines that a call of module fn on the data
% set gw_fixture(1), changed by the Octave code `change`, writes to standard output, run in a
% child octave-cli (QS_OCTAVE_CLI, else octave-cli) with the modules of this process. The last
% line is the child's own: "[child] ok", or "[child] <identifier> | <message>" on an error.
  exe = getenv('QS_OCTAVE_CLI');
  if isempty(exe)
    exe = 'octave-cli';
  end
  mexdir = fileparts(which(fn));
  here = fileparts(mfilename('fullpath'));
  if isempty(strfind(fn, 'quadstats0'))
    call = sprintf('gw_call(fn, gw_full_args(F), %d);', 14);
  else
    call = sprintf('gw_call(fn, gw_reduced_args(F), %d);', 10);
  end
  script = [tempname(), '.m'];
  fid = fopen(script, 'w');
  fprintf(fid, 'addpath(''%s''); addpath(''%s'');\n', mexdir, here);
  fprintf(fid, 'F = gw_fixture(1); %s\nfn = ''%s'';\n', change, fn);
  fprintf(fid, 'try\n  %s\n  fprintf(''[child] ok\\n'');\n', call);
  fprintf(fid, 'catch err\n  fprintf(''[child] %%s | %%s\\n'', err.identifier, err.message);\nend\n');
  fclose(fid);
  [status, output] = system(sprintf('"%s" --norc --no-gui --quiet "%s"', exe, script));
  delete(script);
  lines = strsplit(output, "\n");
  if ~isempty(lines) && isempty(lines{end})
    lines(end) = [];
  end
end

% The source package: scripts/package.sh builds it, pkg install compiles and installs it
% into a temporary prefix, and pkg load makes the four modules (with their help) and the
% chunked runner callable, giving what the modules of the build give.

here = fileparts(mfilename('fullpath'));
root = fileparts(fileparts(here));
warning('off', 'Octave:shadowed-function');   % examples/demo.m shadows Octave's demo
addpath(fullfile(root, 'examples'));

% a small problem, and what the modules of the build return for it
data = qs_demo_data(3, 4, 2, 15);
NTH = numel(data.THETA0);
randn('state', 4);
U = 0.1 * randn(NTH + 1, 3);
V = 0.05 * randn(NTH + 1, 3);
BRK = linspace(data.RNG(1), data.RNG(2), data.NK + 2);
M = qs_demo_bspline(data.T, data.OR, BRK) \ data.X;
NKV = zeros(1, data.NK);
ORV = zeros(1, data.OR);
full_args = {data.T, data.X, data.RNG, NKV, ORV, U, V, data.THETA0, M, ones(data.NM, 1), ...
             ones(data.NM, 1), 0.3, data.NU, data.J};
reduced_args = {data.T, data.X, data.RNG, NKV, ORV, U(1:NTH, :), V(1:NTH, :), data.THETA0, M, 0.3, ...
                data.NU, data.J};
calls = {
  'quadstats_mex',      14, full_args
  'quadstats0_mex',     10, reduced_args
  'quadstats_log_mex',  14, full_args
  'quadstats0_log_mex', 10, reduced_args
};
built = cell(rows(calls), 1);
for m = 1:rows(calls)
  [name, nout, args] = calls{m, :};
  built{m} = cell(1, nout);
  [built{m}{:}] = feval(name, args{:});
end

work = tempname();
mkdir(work);
confirm_recursive_rmdir(false);
cleanup = onCleanup(@() rmdir(work, 's'));

[status, text] = system(sprintf('"%s" "%s"', fullfile(root, 'scripts', 'package.sh'), fullfile(work, 'dist')));
assert(status == 0, 'scripts/package.sh failed:\n%s', text);
tarball = regexp(text, 'package: (\S+\.tar\.gz)', 'tokens', 'once');
assert(!isempty(tarball) && exist(tarball{1}, 'file'), 'no package reported:\n%s', text);
tarball = tarball{1};
version = regexp(tarball, 'quadstats-([0-9.]+)\.tar\.gz$', 'tokens', 'once');
assert(!isempty(version), 'package name %s has no version', tarball);

% install into the temporary prefix only; at most 8 compile jobs
prefix = fullfile(work, 'prefix');
mkdir(prefix);
pkg('prefix', fullfile(prefix, 'share'), fullfile(prefix, 'lib'));
pkg('local_list', fullfile(prefix, 'octave_packages'));
setenv('OMP_NUM_THREADS', '8');
pkg('install', '-local', tarball);
pkg('load', 'quadstats');
installed = pkg('list');
mine = installed(cellfun(@(p) strcmp(p.name, 'quadstats'), installed));
assert(numel(mine) == 1 && strcmp(mine{1}.version, version{1}) && mine{1}.loaded, ...
       'pkg list does not show quadstats %s loaded', version{1});

for m = 1:rows(calls)
  [name, nout, args] = calls{m, :};
  where = which(name);
  assert(strncmp(where, prefix, numel(prefix)) && strcmp(where(end-3:end), '.mex'), ...
         '%s resolves to %s, not to the installed module', name, where);
  text = evalc(sprintf('help %s', name));
  assert(!isempty(strfind(text, upper(name))) && !isempty(strfind(text, 'Example')), ...
         'help %s after pkg load does not print the help text', name);

  got = cell(1, nout);
  evalc('[got{:}] = feval(name, args{:});');   % console lines to the captured text
  for i = 1:nout
    scale = max([1; abs(built{m}{i}(:))]);
    assert(isequal(size(got{i}), size(built{m}{i})) ...
           && max([0; abs(got{i}(:) - built{m}{i}(:))]) <= 1e-12 * scale, ...
           '%s, output %d: the installed module differs from the built one', name, i);
  end
end

where = which('quadstats_chunked');
assert(strncmp(where, prefix, numel(prefix)), 'quadstats_chunked resolves to %s', where);
got = cell(1, 10);
evalc('[got{:}] = quadstats_chunked(''quadstats0_mex'', struct(''chunks'', 2, ''workers'', 1), calls{2, 3}{:});');
assert(max(abs(got{6} - built{2}{6}) ./ built{2}{6}) <= 1e-12, 'the installed chunked runner differs');
[got{:}] = quadstats_chunked('quadstats0_log_mex', 2, calls{4, 3}{:});
assert(max(abs(got{6} - built{4}{6}) ./ max(1, abs(built{4}{6}))) <= 1e-12, ...
       'the installed chunked runner differs with quadstats0_log_mex');

% every user function of the toolbox is installed; the package carries the project's license
for f = dir(fullfile(root, 'toolbox', 'quadstats_*.m'))'
  [~, name] = fileparts(f.name);
  where = which(name);
  assert(strncmp(where, prefix, numel(prefix)), '%s resolves to %s, not to the package', name, where);
end
assert(!isempty(strfind(mine{1}.license, 'BSD-3-Clause')), 'DESCRIPTION license: %s', mine{1}.license);
copying = fileread(fullfile(mine{1}.dir, 'packinfo', 'COPYING'));
assert(!isempty(strfind(copying, fileread(fullfile(root, 'LICENSE')))), ...
       'the installed COPYING does not hold the text of LICENSE');

% The MATLAB build builds every module the package installs: the module lists of the CMake
% loop and of build_mex.
lists = {fullfile(root, 'cmake', 'matlab.cmake'), 'foreach\(module IN ITEMS ([^)]*)\)'
         fullfile(root, 'toolbox', 'build_mex.m'), 'for module = \{([^}]*)\}'};
for k = 1:rows(lists)
  found = regexp(fileread(lists{k, 1}), lists{k, 2}, 'tokens', 'once');
  assert(!isempty(found), '%s: no module list', lists{k, 1});
  names = regexp(found{1}, '\w+', 'match');
  for m = 1:rows(calls)
    assert(any(strcmp(names, calls{m, 1})), '%s does not build %s', lists{k, 1}, calls{m, 1});
  end
end

pkg('unload', 'quadstats');
printf('test_users_package: quadstats %s installed and ran\n', version{1});

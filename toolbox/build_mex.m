function build_mex(outdir)
% BUILD_MEX  Build the modules (quadstats_mex, quadstats0_mex, the log-scale
%   quadstats_log_mex, quadstats0_log_mex, and quadstats_warp_mex) for MATLAB with its mex
%   command.
%
%   build_mex            builds into <repository>/build/matlab
%   build_mex(outdir)    builds into outdir
%
%   Needs a C++20 compiler set up for mex (mex -setup C++): GCC 10 or later, Clang 12
%   or later, or Visual Studio 2019 16.11 or later, and Google Highway (libhwy, on Debian
%   the package libhwy-dev) for the vector likelihood kernel. The numerics and the cores are
%   compiled once; the module entry mex/mexmain.cpp once per module, with QS_GATEWAY
%   naming that module's gateway. The help files (mex/*.m) are copied beside the
%   modules, where help finds them. Afterwards: addpath(outdir).
%
%   In Octave, build with make (or install the package of scripts/package.sh).
if exist('OCTAVE_VERSION', 'builtin')
  error('quadstats:build:octave', 'build_mex is for MATLAB; in Octave run make, or pkg install the package.');
end
root = fileparts(fileparts(mfilename('fullpath')));
if nargin < 1 || isempty(outdir)
  outdir = fullfile(root, 'build', 'matlab');
end
objdir = fullfile(outdir, 'obj');
if ~exist(objdir, 'dir')
  mkdir(objdir);
end

if ispc
  flags = {'COMPFLAGS=$COMPFLAGS /std:c++20 /EHsc'};
  objext = '.obj';
else
  flags = {'CXXFLAGS=$CXXFLAGS -std=c++20 -pthread -ffp-contract=off', 'LDFLAGS=$LDFLAGS -pthread'};
  objext = '.o';
end
common = [{'-R2017b', ['-I' root]}, flags];

% numerics, cores, the call checks and the host side of the gateways: one object per
% source, shared by both modules
sources = {};
for folder = {'console', 'splines', 'warping', 'core'}
  found = dir(fullfile(root, folder{1}, '*.cpp'));
  sources = [sources, fullfile(root, folder{1}, {found.name})]; %#ok<AGROW>
end
sources = [sources, fullfile(root, 'mex', {'call_checks.cpp', 'gateway_run.cpp'})];
mex(common{:}, '-c', '-outdir', objdir, sources{:});
objects = cellfun(@(s) fullfile(objdir, [strip_ext(s), objext]), sources, 'UniformOutput', false);

for module = {'quadstats_mex', 'quadstats0_mex', 'quadstats_log_mex', 'quadstats0_log_mex', ...
          'quadstats_warp_mex'}
  name = module{1};
  entrydir = fullfile(objdir, name);
  if ~exist(entrydir, 'dir')
    mkdir(entrydir);
  end
  mex(common{:}, '-c', '-outdir', entrydir, ['-DQS_GATEWAY=qs::' name '::mexfunction'], ...
      fullfile(root, 'mex', 'mexmain.cpp'));
  mex(common{:}, '-outdir', outdir, '-output', name, fullfile(entrydir, ['mexmain' objext]), ...
      fullfile(root, 'mex', [name '.cpp']), objects{:}, '-lhwy');
  copyfile(fullfile(root, 'mex', [name '.m']), outdir);
end
fprintf('build_mex: the modules are in %s\n', outdir);
end

function base = strip_ext(path)
[~, base] = fileparts(path);
end

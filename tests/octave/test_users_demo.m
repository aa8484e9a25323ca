% scripts/demo.sh (what `make demo` runs) with the built modules: it fits with quadstats_fit,
% printing one line per iteration, recovers the simulated noise level, brings the registered
% curves closer to the true mean curve than the raw ones, and writes the figure of
% quadstats_plot with the raw curves, the registered curves and the warping functions.

here = fileparts(mfilename('fullpath'));
root = fileparts(fileparts(here));
mexdir = fileparts(which('quadstats_log_mex'));
script = fullfile(root, 'scripts', 'demo.sh');
work = tempname();
mkdir(work);
confirm_recursive_rmdir(false);
cleanup = onCleanup(@() rmdir(work, 's'));
png = fullfile(work, 'figure', 'demo.png');

[status, text] = system(sprintf('QS_MEX_DIR="%s" "%s" "%s" 2>&1', mexdir, script, png));
assert(status == 0, 'demo.sh failed (%d):\n%s', status, text);

% one line per iteration (Display 'iter'), numbered in order, both models, finite
rowsx = regexp(text, 'iter\s+(\d+)\s+(reduced|full)\s+log-likelihood\s+(\S+)', 'tokens');
assert(numel(rowsx) >= 3, 'demo.sh: no iteration lines in its output:\n%s', text);
model = cellfun(@(r) r{2}, rowsx, 'UniformOutput', false);
loglik = cellfun(@(r) str2double(r{3}), rowsx);
assert(isequal(cellfun(@(r) str2double(r{1}), rowsx), 1:numel(rowsx)), 'iterations out of order');
assert(any(strcmp(model, 'reduced')) && any(strcmp(model, 'full')), 'not both models:\n%s', text);
assert(all(isfinite(loglik)), 'demo.sh: a log-likelihood is not finite:\n%s', text);
assert(max(loglik(strcmp(model, 'full'))) > max(loglik(strcmp(model, 'reduced'))), ...
       'the full model does not fit better than the reduced one:\n%s', text);

% the summary: noise SD near the simulated 0.1; registered curves nearer the true mean
noise = regexp(text, 'noise SD\s+(\S+)\s+(\S+)', 'tokens', 'once');
assert(!isempty(noise), 'no noise SD in the summary:\n%s', text);
assert(abs(str2double(noise{2}) - str2double(noise{1})) < 0.02, ...
       'estimated noise SD %s, simulated %s', noise{2}, noise{1});
dist = regexp(text, 'raw curves (\S+), registered (\S+)', 'tokens', 'once');
assert(!isempty(dist) && str2double(dist{2}) < 0.6 * str2double(dist{1}), ...
       'registration does not bring the curves near the true mean:\n%s', text);

% the figure: where the demo says, six panels; the three upper ones (raw curves, registered
% curves, warping functions) each hold grey curves and the coloured subjects
assert(!isempty(strfind(text, ['Figure written to ' png])), 'demo.sh does not say where the figure is');
img = imread(png);
[hgt, wid, ch] = size(img);
assert(ch == 3 && hgt >= 800 && wid >= 1400, 'figure of size %s', mat2str(size(img)));
r = double(img(:, :, 1)); g = double(img(:, :, 2)); b = double(img(:, :, 3));
blue = abs(r - 0) < 25 & abs(g - 115) < 25 & abs(b - 189) < 25;
grey = abs(r - 199) < 12 & abs(g - 199) < 12 & abs(b - 199) < 12;
top = 1:round(hgt / 2);
for k = 1:3
  cols = round((k - 1) * wid / 3) + 1:round(k * wid / 3);
  nb = sum(sum(blue(top, cols))); ng = sum(sum(grey(top, cols)));
  assert(nb > 500 && ng > 2000, 'upper panel %d of the figure: %d blue, %d grey pixels', k, nb, ng);
end

% without the modules demo.sh stops and says so
[status, text] = system(sprintf('QS_MEX_DIR="%s" "%s" "%s" 2>&1', work, script, png));
assert(status != 0 && !isempty(strfind(text, 'missing')), 'demo.sh without modules: %d\n%s', status, text);

printf('test_users_demo: passed\n');

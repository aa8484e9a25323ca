% scripts/demo.sh (what `make demo` runs) with the built modules: it prints one line per
% iteration and no console "0" lines, its fit recovers the simulated noise level, and it
% writes a figure that shows the data and the fitted curve.

here = fileparts(mfilename('fullpath'));
root = fileparts(fileparts(here));
mexdir = fileparts(which('quadstats_mex'));
script = fullfile(root, 'scripts', 'demo.sh');
work = tempname();
mkdir(work);
confirm_recursive_rmdir(false);
cleanup = onCleanup(@() rmdir(work, 's'));
png = fullfile(work, 'figure', 'demo.png');

[status, text] = system(sprintf('QS_MEX_DIR="%s" "%s" "%s" 2>&1', mexdir, script, png));
assert(status == 0, 'demo.sh failed (%d):\n%s', status, text);
lines = strsplit(text, "\n");
assert(!any(strcmp(lines, '0')), 'demo.sh let console lines "0" through');

% one line per iteration: number, model, summed log-likelihood, SE, call time
rowsx = regexp(text, '\n\s*(\d+)\s+(reduced|full)\s+(\S+)\s+(\S+)\s+(\S+) s', 'tokens');
model = cellfun(@(r) r{2}, rowsx, 'UniformOutput', false);
loglik = cellfun(@(r) str2double(r{3}), rowsx);
se = cellfun(@(r) str2double(r{4}), rowsx);
assert(numel(rowsx) >= 4 && any(strcmp(model, 'reduced')) && any(strcmp(model, 'full')), ...
       'demo.sh: no iterations of both models in its output:\n%s', text);
assert(isequal(cellfun(@(r) str2double(r{1}), rowsx), 1:numel(rowsx)), 'iterations out of order');
assert(all(isfinite(loglik)) && isempty(strfind(text, 'LIK = 0')), ...
       'demo.sh: a log-likelihood is not finite:\n%s', text);
full = strcmp(model, 'full');
assert(min(loglik(full)) > max(loglik(!full)), ...
       'the full model does not fit better than the reduced one:\n%s', text);
assert(loglik(end) > loglik(find(full, 1)), 'the full-model iterations did not improve the fit');

% the summary: estimated noise sd near the simulated 0.1
noise = regexp(text, 'noise sd\s+(\S+)\s+(\S+)', 'tokens', 'once');
assert(!isempty(noise), 'no noise sd in the summary:\n%s', text);
assert(abs(str2double(noise{2}) - str2double(noise{1})) < 0.05, ...
       'estimated noise sd %s, simulated %s', noise{2}, noise{1});
assert(abs(se(end) - str2double(noise{2})) < 1e-3, 'the summary SE is not the last iteration''s');

% the figure: where the demo says, a real image with grey data lines and the red fit
assert(!isempty(strfind(text, ['Figure written to ' png])), 'demo.sh does not say where the figure is');
img = imread(png);
assert(ndims(img) == 3 && size(img, 1) >= 400 && size(img, 2) >= 800, ...
       'figure of size %s', mat2str(size(img)));
r = double(img(:, :, 1)); g = double(img(:, :, 2)); b = double(img(:, :, 3));
red = sum(r(:) > 180 & g(:) < 80 & b(:) < 80);
grey = sum(abs(r(:) - 209) < 12 & abs(g(:) - 209) < 12 & abs(b(:) - 209) < 12);
assert(red > 2000 && grey > 5000, 'figure lacks the fitted curve (%d red) or the data (%d grey)', red, grey);

% without the modules demo.sh stops and says so
[status, text] = system(sprintf('QS_MEX_DIR="%s" "%s" "%s" 2>&1', work, script, png));
assert(status != 0 && !isempty(strfind(text, 'missing')), 'demo.sh without modules: %d\n%s', status, text);

printf('test_users_demo: passed\n');

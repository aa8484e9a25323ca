% DEMO  Fit a time-warped curve model to simulated curves, register them and draw the fit.
%
%   From a shell:  make demo     (or scripts/demo.sh; it builds nothing itself)
%   By hand:       addpath build/mex toolbox examples, then  run examples/demo.m
%
%   The demo simulates 30 subjects with 4 curves of 80 irregularly spaced
%   observations each (examples/qs_demo_data.m: a two-peaked mean curve, warped
%   at the subject and at the curve level, shifted vertically at both levels,
%   noise SD 0.1), then
%     fit = quadstats_fit(T, X, NU, J, 'Display', 'iter')    the whole fit;
%     reg = quadstats_register(fit, T, X, NU, J)             warps, registered times;
%     quadstats_plot(fit, T, X, NU, J, 'File', png, ...)     the figure.
%   It prints the fit's iterations, then the true and estimated noise SD, how far
%   the raw and the registered curves lie from the true mean curve, and the time
%   taken. Every line goes to standard output; the modules print nothing.
%
%   Set qs_demo_png before running to choose where the figure goes (default:
%   quadstats_demo.png in the current folder).

if ~exist('qs_demo_png', 'var') || isempty(qs_demo_png)
  qs_demo_png = fullfile(pwd, 'quadstats_demo.png');
end
if exist('quadstats_fit', 'file') ~= 2 || exist('quadstats_log_mex', 'file') ~= 3 ...
   || exist('quadstats_warp_mex', 'file') ~= 3
  error('quadstats:demo:notOnPath', ...
        'demo: quadstats_fit and the modules are not on the path; build them (make) and addpath build/mex toolbox.');
end
demo_start = tic;

% ---- data ---------------------------------------------------------------------------
data = qs_demo_data(1);
T = data.T; X = data.X; NU = data.NU; J = data.J;
fprintf('quadstats demo: %d subjects, %d curves, %d observations on [%g, %g]\n\n', ...
        numel(J), numel(NU), numel(T), data.RNG(1), data.RNG(2));

% ---- fit, registration, figure -----------------------------------------------------------
fit = quadstats_fit(T, X, NU, J, 'Display', 'iter');
reg = quadstats_register(fit, T, X, NU, J);
quadstats_plot(fit, T, X, NU, J, 'File', qs_demo_png, 'Registration', reg);

% ---- summary -------------------------------------------------------------------------
% distance of the curves from the true mean curve, before and after registration; the
% true vertical shifts are taken out of both, so that only the time axis differs
shift = repelem(data.truth.shift, NU);
raw = sqrt(mean((X - shift - data.truth.mu(T)) .^ 2));
registered = sqrt(mean((X - shift - data.truth.mu(reg.TREG)) .^ 2));
fprintf('\n                                        true   estimated\n');
fprintf('  noise SD                            %6.3f   %6.3f\n', data.truth.se, fit.SE);
fprintf('  RMS distance from the true mean curve: raw curves %.3f, registered %.3f\n', raw, registered);
fprintf('  fit: %d iterations, %s; %.1f s\n', fit.iterations, fit.reason, fit.time);
fprintf('\nFigure written to %s\n', qs_demo_png);
fprintf('Demo finished in %.1f s.\n', toc(demo_start));

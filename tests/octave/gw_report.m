function gw_report(name, problems)
% gw_report(name, problems): raises one error listing every nonempty line of problems.
  problems = problems(~cellfun(@isempty, problems));
  if ~isempty(problems)
    error('%s: %d failure(s):\n  %s', name, numel(problems), strjoin(problems, "\n  "));
  end
end

-- The export's pages are compiled to machine code no more.
--
-- A page of the export is one call of `export_businesses` over a national catalogue, so the
-- planner's cost of its statements is far above the JIT threshold and every page paid for
-- compiling its expressions (about a third of a broad page's 0.15–0.25 s) only to run them over
-- 5000 rows once. The rows are the same either way.
alter function public.export_businesses(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[],
                                        text, integer, integer)
  set jit = off;

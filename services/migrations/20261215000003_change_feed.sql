-- The change feed: every window keeps its lists current from the backend's realtime
-- publication. Deletions carry the whole old row, since listeners check its owner column.

alter table public.profiles replica identity full;
alter table public.resumes replica identity full;
alter table public.meetings replica identity full;
alter table public.history_logs replica identity full;
alter table public.session_qna replica identity full;

do $$
begin
  if not exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
    create publication supabase_realtime;
  end if;
end;
$$;

alter publication supabase_realtime
  add table public.profiles, public.resumes, public.meetings, public.history_logs, public.session_qna;

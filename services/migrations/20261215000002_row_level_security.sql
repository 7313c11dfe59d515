-- Each signed-in user reads and writes only their own rows: the owner column equals the token's
-- user, and a session's questions and answers belong to whoever owns the session. The same
-- condition guards reads (using) and the rows a write leaves behind (with check), so no row can
-- be handed to another user or hung under another user's session.

alter table public.profiles enable row level security;
alter table public.resumes enable row level security;
alter table public.meetings enable row level security;
alter table public.history_logs enable row level security;
alter table public.session_qna enable row level security;

create policy "own profile" on public.profiles
  for all to authenticated
  using (id = (select auth.uid()))
  with check (id = (select auth.uid()));

create policy "own documents" on public.resumes
  for all to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()));

create policy "own assistants" on public.meetings
  for all to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()));

create policy "own sessions" on public.history_logs
  for all to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()));

create policy "questions of own sessions" on public.session_qna
  for all to authenticated
  using (exists (
    select 1 from public.history_logs h
    where h.id = session_qna.history_log_id and h.user_id = (select auth.uid())
  ))
  with check (exists (
    select 1 from public.history_logs h
    where h.id = session_qna.history_log_id and h.user_id = (select auth.uid())
  ));

-- account_role marks administrators: a user may write their profile, but not promote themselves.
-- The service role and the database owner are not held to this.
create function public.keep_account_role() returns trigger
  language plpgsql set search_path = '' as $$
begin
  if current_user in ('authenticated', 'anon')
     and new.account_role is distinct from
       (case when tg_op = 'INSERT' then 'user' else old.account_role end) then
    raise exception 'permission denied to change account_role of table profiles'
      using errcode = '42501';
  end if;
  return new;
end;
$$;

create trigger keep_account_role
  before insert or update on public.profiles
  for each row execute function public.keep_account_role();

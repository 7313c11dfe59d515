-- The workspace's five tables. Every row belongs to one account of auth.users: directly through
-- its owner column, or, for session_qna, through its session. Identifiers are UUIDs made by the
-- database; an owner column left out of an insert takes the caller's own id.

create table public.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  full_name text,
  username text,
  bio text,
  role text,
  -- "admin" marks an administrator; only the service side may change it
  account_role text default 'user',
  created_at timestamptz not null default now(),
  updated_at timestamptz default now()
);

create table public.resumes (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  title text,
  content text,
  file_type text,
  file_size integer,
  is_primary boolean default false,
  is_archived boolean default false,
  doc_type text,
  tags jsonb default '[]'::jsonb,
  project_context text,
  file_url text,
  created_at timestamptz not null default now()
);

-- saved assistants, and one stub row per launched session (is_assistant false)
create table public.meetings (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  company text,
  custom_instructions text,
  notes text,
  resume_id uuid references public.resumes (id) on delete set null,
  resume_text text,
  project_context text,
  is_assistant boolean default false,
  created_at timestamptz not null default now()
);

create table public.history_logs (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  company text,
  role text,
  duration integer default 0,
  ai_responses_count integer default 0,
  -- [{id, role, text}], role being the speaker
  transcript jsonb default '[]'::jsonb,
  type text,
  job_description text,
  custom_instructions text,
  resume_text text,
  -- the day of saving, year-month-day
  "date" text,
  created_at timestamptz not null default now(),
  meeting_id uuid references public.meetings (id) on delete set null,
  session_analytics jsonb
);

create table public.session_qna (
  id uuid primary key default gen_random_uuid(),
  history_log_id uuid not null references public.history_logs (id) on delete cascade,
  question text,
  answer text,
  -- image data URLs
  screenshots jsonb default '[]'::jsonb,
  sort_order integer default 0,
  created_at timestamptz not null default now(),
  -- milliseconds since the epoch
  "timestamp" double precision
);

create index resumes_user_id on public.resumes (user_id, created_at desc);
create index meetings_user_id on public.meetings (user_id, created_at desc);
create index history_logs_user_id on public.history_logs (user_id, created_at desc);
create index session_qna_history_log_id on public.session_qna (history_log_id, sort_order);
-- so that deleting a document or an assistant finds the rows that point at it
create index meetings_resume_id on public.meetings (resume_id);
create index history_logs_meeting_id on public.history_logs (meeting_id);

-- Signed-in users reach the tables; row-level security decides which rows. Anonymous callers
-- reach none of them.
grant select, insert, update, delete
  on public.profiles, public.resumes, public.meetings, public.history_logs, public.session_qna
  to authenticated;
revoke all
  on public.profiles, public.resumes, public.meetings, public.history_logs, public.session_qna
  from anon;

-- Every new account gets its profile row: the name it signed up with, and the part of its
-- address before the at sign as its handle.
create function public.create_profile_for_new_user() returns trigger
  language plpgsql security definer set search_path = '' as $$
begin
  insert into public.profiles (id, full_name, username)
  values (
    new.id,
    new.raw_user_meta_data ->> 'full_name',
    split_part(new.email, '@', 1)
  );
  return new;
end;
$$;
revoke execute on function public.create_profile_for_new_user() from public, anon, authenticated;

create trigger create_profile_after_sign_up
  after insert on auth.users
  for each row execute function public.create_profile_for_new_user();

// Answer writing for /api/ai/answer and /api/ai/prefetch: a deterministic local writer that
// builds a Markdown answer from the request, or an OpenAI-compatible model when one is set.

export interface AnswerRequest {
  focusQuestion?: unknown;
  recentTranscript?: unknown;
  answerModel?: unknown;
  company?: unknown;
  role?: unknown;
  jd?: unknown;
  resume?: unknown;
  parsedResume?: unknown;
  customPrompt?: unknown;
  projectContext?: unknown;
  interviewType?: unknown;
  screenshots?: unknown;
  category?: unknown;
  qaHistory?: unknown;
}

const str = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

export type AnswerMode = 'coding' | 'system-design' | 'behavioral' | 'small-talk' | 'standard';

export function answerMode(req: AnswerRequest): AnswerMode {
  const category = str(req.category);
  if (category === 'system-design') return 'system-design';
  if (category === 'behavioral') return 'behavioral';
  const q = str(req.focusQuestion).toLowerCase();
  if (/^(hi|hello|hey)\b|how are you|nice to meet|how's your day|can you hear me/.test(q))
    return 'small-talk';
  if (
    /\b(write|implement|code|function|algorithm|complexity|big[- ]o|reverse|array|linked list|binary|string|sql query|regex|debounce|leetcode|refactor|bug)\b/.test(
      q,
    ) ||
    (Array.isArray(req.screenshots) && req.screenshots.length > 0)
  ) {
    return 'coding';
  }
  if (/\b(design|architect|architecture|scale|scaling|distributed|throughput|system)\b/.test(q))
    return 'system-design';
  if (
    /tell me about a time|describe a (time|situation)|conflict|challenge|disagree|failure|mistake|proud|weakness|strength|led a|leadership/.test(
      q,
    )
  ) {
    return 'behavioral';
  }
  return 'standard';
}

interface Outline {
  name: string;
  latestRole: string;
  latestCompany: string;
  bullets: string[];
  skills: string[];
  project: string;
  projectBullet: string;
}

function outline(req: AnswerRequest): Outline {
  const p = (req.parsedResume && typeof req.parsedResume === 'object' ? req.parsedResume : {}) as {
    basics?: { name?: unknown };
    work?: { company?: unknown; role?: unknown; bullets?: unknown }[];
    skills?: unknown[];
    projects?: { name?: unknown; bullets?: unknown }[];
  };
  const work = Array.isArray(p.work) ? p.work[0] : undefined;
  const project = Array.isArray(p.projects) ? p.projects[0] : undefined;
  const resumeLines = str(req.resume)
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean);
  return {
    name: str(p.basics?.name) || resumeLines[0] || '',
    latestRole: str(work?.role),
    latestCompany: str(work?.company),
    bullets: Array.isArray(work?.bullets) ? work.bullets.map(str).filter(Boolean).slice(0, 3) : [],
    skills: Array.isArray(p.skills) ? p.skills.map(str).filter(Boolean).slice(0, 6) : [],
    project: str(project?.name),
    projectBullet: Array.isArray(project?.bullets) ? str(project.bullets[0]) : '',
  };
}

function language(q: string): 'python' | 'sql' | 'typescript' {
  if (/\bpython\b/.test(q)) return 'python';
  if (/\bsql\b|\bquery\b|\btable\b/.test(q)) return 'sql';
  return 'typescript';
}

function codeFor(q: string): { lang: string; code: string; complexity: string } {
  const lang = language(q);
  if (lang === 'sql') {
    return {
      lang,
      code: "SELECT user_id, COUNT(*) AS sessions\nFROM history_logs\nWHERE created_at >= NOW() - INTERVAL '30 days'\nGROUP BY user_id\nORDER BY sessions DESC\nLIMIT 10;",
      complexity:
        'One pass over the filtered rows plus a sort of the groups; an index on `created_at` keeps the scan small.',
    };
  }
  if (/reverse/.test(q)) {
    return lang === 'python'
      ? {
          lang,
          code: 'def reverse(s: str) -> str:\n    chars = list(s)\n    i, j = 0, len(chars) - 1\n    while i < j:\n        chars[i], chars[j] = chars[j], chars[i]\n        i, j = i + 1, j - 1\n    return "".join(chars)',
          complexity: 'O(n) time, O(n) space for the character list.',
        }
      : {
          lang,
          code: "function reverse(s: string): string {\n  const chars = Array.from(s);\n  for (let i = 0, j = chars.length - 1; i < j; i++, j--) {\n    [chars[i], chars[j]] = [chars[j], chars[i]];\n  }\n  return chars.join('');\n}",
          complexity: 'O(n) time, O(n) space; `Array.from` keeps surrogate pairs together.',
        };
  }
  if (/debounce/.test(q)) {
    return {
      lang: 'typescript',
      code: 'function debounce<A extends unknown[]>(fn: (...args: A) => void, ms: number) {\n  let timer: ReturnType<typeof setTimeout> | undefined;\n  return (...args: A) => {\n    clearTimeout(timer);\n    timer = setTimeout(() => fn(...args), ms);\n  };\n}',
      complexity: 'O(1) per call; one pending timer at a time.',
    };
  }
  if (/two sum|pair.*sum|sum.*pair/.test(q)) {
    return lang === 'python'
      ? {
          lang,
          code: 'def two_sum(nums: list[int], target: int) -> tuple[int, int] | None:\n    seen: dict[int, int] = {}\n    for i, n in enumerate(nums):\n        if target - n in seen:\n            return seen[target - n], i\n        seen[n] = i\n    return None',
          complexity: 'O(n) time, O(n) space for the map.',
        }
      : {
          lang,
          code: 'function twoSum(nums: number[], target: number): [number, number] | null {\n  const seen = new Map<number, number>();\n  for (let i = 0; i < nums.length; i++) {\n    const j = seen.get(target - nums[i]);\n    if (j !== undefined) return [j, i];\n    seen.set(nums[i], i);\n  }\n  return null;\n}',
          complexity: 'O(n) time, O(n) space for the map.',
        };
  }
  return lang === 'python'
    ? {
        lang,
        code: 'def solve(items: list[int]) -> list[int]:\n    # single pass, keeping what the answer needs so far\n    result: list[int] = []\n    for item in items:\n        if not result or item != result[-1]:\n            result.append(item)\n    return result',
        complexity: 'O(n) time with one pass; O(n) extra space for the result.',
      }
    : {
        lang,
        code: 'function solve(items: number[]): number[] {\n  // single pass, keeping what the answer needs so far\n  const result: number[] = [];\n  for (const item of items) {\n    if (result.length === 0 || item !== result[result.length - 1]) result.push(item);\n  }\n  return result;\n}',
        complexity: 'O(n) time with one pass; O(n) extra space for the result.',
      };
}

/** The local writer's answer: Markdown built from the question, the résumé outline and the mode. */
export function writeLocalAnswer(req: AnswerRequest, mode: AnswerMode): string {
  const question = str(req.focusQuestion);
  const q = question.toLowerCase();
  const o = outline(req);
  const company = str(req.company);
  const role = str(req.role);
  const where = o.latestCompany ? ` at ${o.latestCompany}` : '';
  const asRole = o.latestRole ? ` as ${o.latestRole}` : '';
  const skills = o.skills.length
    ? o.skills.slice(0, 4).join(', ')
    : 'the tools the team already uses';
  switch (mode) {
    case 'small-talk':
      return `Doing well, thanks — glad to be here${company ? ` and excited to talk about ${company}` : ''}. Ready when you are.`;
    case 'coding': {
      const c = codeFor(q);
      return [
        `**Approach:** restate the problem, pick the simplest correct pass, then check edge cases (empty input, one element, duplicates).`,
        '',
        '```' + c.lang,
        c.code,
        '```',
        '',
        `**Complexity:** ${c.complexity}`,
        '',
        `**Edge cases I'd test:** empty input, a single item, very large input, and unusual characters such as "é" or emoji.`,
      ].join('\n');
    }
    case 'system-design':
      return [
        `**Clarify first:** expected users, read/write ratio, latency target and consistency needs${company ? ` for ${company}` : ''}.`,
        '',
        '- **API layer:** stateless services behind a load balancer, so they scale horizontally.',
        '- **Data:** a relational store for the source of truth, with a cache in front of the hot reads.',
        '- **Async work:** a queue for slow or bursty jobs, with idempotent consumers and retries.',
        '- **Observability:** request tracing, per-endpoint latency percentiles and alerts on error budgets.',
        '',
        `**Trade-offs:** caching buys latency at the cost of staleness; I'd pick explicit invalidation on writes. ${o.project ? `On ${o.project} I used the same split and it held up under load.` : ''}`.trim(),
      ].join('\n');
    case 'behavioral':
      return [
        `**Situation:** ${o.latestCompany ? `At ${o.latestCompany}${asRole}` : 'In my last role'}, ${o.projectBullet || o.bullets[0] || 'we had a deadline that the original plan could not meet'}.`,
        '',
        `**Task:** I owned getting it back on track without cutting quality.`,
        '',
        `**Action:** I broke the work into small, shippable steps, aligned the stakeholders on what mattered most, and used ${skills} to remove the biggest risk first.`,
        '',
        `**Result:** we shipped on time${o.bullets[1] ? `, and ${o.bullets[1].replace(/^[A-Z]/, (c) => c.toLowerCase())}` : ''}. What I took from it: surface risks early and keep the team's focus narrow.`,
      ].join('\n');
    default:
      return [
        `${question ? `On "${question}": ` : ''}my short answer is that I start from the problem the team has, then pick the simplest thing that works${role ? ` for a ${role}` : ''}.`,
        '',
        `- **Experience:** ${o.latestRole || 'my recent work'}${where}${o.bullets[0] ? ` — ${o.bullets[0]}` : ''}.`,
        `- **Tools:** ${skills}.`,
        `- **How I work:** measure first, change one thing at a time, and write down the decision.`,
      ].join('\n');
  }
}

/** Streams the answer of an OpenAI-compatible chat completions endpoint, yielding text pieces. */
export async function* streamFromModel(
  baseUrl: string,
  key: string,
  model: string,
  req: AnswerRequest,
  mode: AnswerMode,
  signal: AbortSignal,
): AsyncGenerator<string> {
  const system = [
    'You help a candidate in a live job interview. Answer the question just asked, in first person, in concise Markdown.',
    mode === 'coding' ? 'Include a code block and state the complexity.' : '',
    mode === 'behavioral' ? 'Use the STAR pattern with bold labels.' : '',
    mode === 'system-design' ? 'Cover requirements, components, data, scaling and trade-offs.' : '',
    str(req.customPrompt),
  ]
    .filter(Boolean)
    .join(' ');
  const context = [
    str(req.company) && `Company: ${str(req.company)}`,
    str(req.role) && `Role: ${str(req.role)}`,
    str(req.jd) && `Job description: ${str(req.jd).slice(0, 4000)}`,
    str(req.resume) && `Résumé: ${str(req.resume).slice(0, 8000)}`,
    str(req.projectContext) && `Projects: ${str(req.projectContext).slice(0, 4000)}`,
    str(req.recentTranscript) && `Recent transcript:\n${str(req.recentTranscript)}`,
  ]
    .filter(Boolean)
    .join('\n\n');
  const res = await fetch(`${baseUrl.replace(/\/+$/, '')}/chat/completions`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${key}` },
    body: JSON.stringify({
      model,
      stream: true,
      messages: [
        { role: 'system', content: system },
        { role: 'user', content: `${context}\n\nQuestion: ${str(req.focusQuestion)}` },
      ],
    }),
    signal,
  });
  if (!res.ok || !res.body) throw new Error(`model endpoint answered ${res.status}`);
  const decoder = new TextDecoder();
  let buffer = '';
  for await (const chunk of res.body as unknown as AsyncIterable<Uint8Array>) {
    buffer += decoder.decode(chunk, { stream: true });
    let nl: number;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl).trim();
      buffer = buffer.slice(nl + 1);
      if (!line.startsWith('data:')) continue;
      const data = line.slice(5).trim();
      if (data === '[DONE]') return;
      try {
        const piece = JSON.parse(data)?.choices?.[0]?.delta?.content;
        if (typeof piece === 'string' && piece) yield piece;
      } catch {
        // a malformed event line is skipped
      }
    }
  }
}

/** A coding answer of about `bytes` bytes: steps with lists, code blocks and small tables. */
export function steppedCodingAnswer(bytes: number): string {
  const parts = [
    '**Approach:** walk the input once, keep what the answer needs so far, and check the edge cases.',
    '',
  ];
  let i = 0;
  while (parts.join('\n').length < bytes) {
    i += 1;
    parts.push(
      `### Step ${i}`,
      '',
      `- Keep a map of seen values (step ${i}); a hit means the pair is found.`,
      `- Complexity stays **O(n)** time and O(n) space; \`Map\` keeps insertion order.`,
      '',
      '```ts',
      `function step${i}(nums: number[], target: number): [number, number] | null {`,
      '  const seen = new Map<number, number>(); // value -> index',
      '  for (let i = 0; i < nums.length; i++) {',
      '    const j = seen.get(target - nums[i]);',
      '    if (j !== undefined) return [j, i];',
      '    seen.set(nums[i], i);',
      '  }',
      '  return null;',
      '}',
      '```',
      '',
      '| Case | Result |',
      '|---|---|',
      `| empty | null |`,
      '',
    );
  }
  return parts.join('\n').slice(0, bytes);
}

/** A coding answer of about `bytes` bytes that is mostly one solution in one long code block. */
export function solutionCodingAnswer(bytes: number): string {
  const intro = [
    '**Approach:** one pass with a map from value to index; each number looks up its complement.',
    '',
    '```ts',
  ];
  const outro = [
    '```',
    '',
    '- Time **O(n)**, space O(n).',
    '- Duplicates: the earlier index wins.',
  ];
  const body: string[] = [];
  const length = () => [...intro, ...body, ...outro].join('\n').length;
  for (let i = 1; length() < bytes; i += 1) {
    body.push(
      `// Step ${i}: the pairs that reach target ${i}.`,
      `export function pairsFor${i}(nums: readonly number[], target = ${i}): [number, number][] {`,
      '  const seen = new Map<number, number>();',
      '  const pairs: [number, number][] = [];',
      '  nums.forEach((n, i) => {',
      '    const j = seen.get(target - n);',
      '    if (j !== undefined) pairs.push([j, i]);',
      '    if (!seen.has(n)) seen.set(n, i);',
      '  });',
      '  return pairs;',
      '}',
      '',
    );
  }
  return [...intro, ...body, ...outro].join('\n').slice(0, bytes);
}

/** A coding answer of about `bytes` bytes: steps with lists, code blocks and small tables. */
export function codingAnswer(bytes: number): string {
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
